#pragma once

// Where a call was made: a helper that fails records the failure at its caller's line.
// std::source_location does the same, but clang 14 (which builds the sanitizer pass) cannot
// compile libstdc++'s; the compilers' builtins, evaluated where the default argument is
// used, give the caller's file and line in both gcc and clang.
class CallSite {
public:
    static constexpr CallSite current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) noexcept
    {
        return CallSite(file, line);
    }

    constexpr const char* file_name() const noexcept { return m_file; }
    constexpr unsigned line() const noexcept { return m_line; }

private:
    constexpr CallSite(const char* file, unsigned line) noexcept : m_file(file), m_line(line) {}

    const char* m_file;
    unsigned m_line;
};
