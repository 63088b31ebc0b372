/*
 * Writes and reads dates by the locale's short date pattern, which is split here into pieces
 * instead of being passed to Qt whole. piecesOf makes the list of pieces, and Format, ToString and
 * FromString each walk it, so the three agree on order and separators. Reading goes in steps: the
 * era mark is cut off, scan splits the rest into numbers and words, the words are checked against
 * the locale, and the numbers are handed out in pattern order. Nothing is kept between calls
 * except the compiled regular expressions.
 */
#include "ShortDate.h"

#include <QList>
#include <QRegularExpression>

#include <algorithm>
#include <cstdlib>

namespace {

// One piece of a date format: a run of a pattern letter, or literal text.
struct Piece {
    enum Kind { Literal, Day, Month, Year } kind = Literal;
    int width = 0;      // letters in the run
    QString text;       // the literal text
};

// Neighbouring literal text is merged into one piece, quoted or not: "d. 'de' M" gives Day of
// width 1, the literal ". de " and Month of width 1.
QList<Piece> piecesOf(const QString& format)
{
    QList<Piece> pieces;
    auto literal = [&pieces](const QString& text) {
        if (!pieces.isEmpty() && pieces.last().kind == Piece::Literal)
            pieces.last().text += text;
        else
            pieces.append(Piece{Piece::Literal, 0, text});
    };
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        if (c == u'\'') {   // quoted text; '' is a quote
            qsizetype end = i + 1;
            QString text;
            while (end < format.size()) {
                if (format.at(end) == u'\'') {
                    if (end + 1 < format.size() && format.at(end + 1) == u'\'') {
                        text += u'\'';
                        end += 2;
                        continue;
                    }
                    break;
                }
                text += format.at(end++);
            }
            // Two quotes with nothing between them stand for one quote character. A quote that is
            // never closed takes the rest of the format as text.
            literal(i + 1 == end && end < format.size() ? QStringLiteral("'") : text);
            i = end + 1;
            continue;
        }
        if (c == u'd' || c == u'M' || c == u'y') {
            qsizetype end = i;
            while (end < format.size() && format.at(end) == c)
                ++end;
            const Piece::Kind kind = c == u'd' ? Piece::Day : c == u'M' ? Piece::Month : Piece::Year;
            pieces.append(Piece{kind, int(end - i), QString()});
            i = end;
            continue;
        }
        literal(QString(c));
        ++i;
    }
    return pieces;
}

// ASCII digits in the locale's own digits (Arabic-Indic, Persian...).
QString localDigits(const QString& ascii, const QLocale& locale)
{
    // Works on code points, as some scripts have their digits outside the 16-bit range. Digits
    // follow their zero in order, so the locale's 5 is its zero plus 5.
    const QList<uint> zero = locale.zeroDigit().toUcs4();
    if (zero.size() != 1 || zero.front() == U'0')
        return ascii;
    QList<uint> out = ascii.toUcs4();
    for (uint& c : out)
        if (c >= U'0' && c <= U'9')
            c = zero.front() + (c - U'0');
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(out.constData()), out.size());
}

// The width is a minimum: padded(5, 2) gives "05" and padded(15, 1) gives "15".
QString padded(qint64 n, int width)
{
    return QStringLiteral("%1").arg(n, width, 10, QLatin1Char('0'));
}

// An empty locale name matches nothing.
bool sameWord(const QString& a, const QString& b)
{
    return !b.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
}

// The month a name of this locale stands for (1..12), 0 when it is none.
int monthOfName(const QString& word, const QLocale& locale)
{
    for (int m = 1; m <= 12; ++m) {
        // The form used inside a date and the standalone one can differ where a language inflects
        // its months, so both are tried. Only a whole name matches, never a prefix of it.
        for (QLocale::FormatType type : {QLocale::LongFormat, QLocale::ShortFormat}) {
            if (sameWord(word, locale.monthName(m, type)) || sameWord(word, locale.standaloneMonthName(m, type)))
                return m;
        }
    }
    return 0;
}

bool isDayName(const QString& word, const QLocale& locale)
{
    for (int d = 1; d <= 7; ++d) {
        if (sameWord(word, locale.dayName(d, QLocale::LongFormat)) || sameWord(word, locale.dayName(d, QLocale::ShortFormat)))
            return true;
    }
    return false;
}

// What a typed date is made of: numbers in order, words, and no other letters.
struct Scan {
    // The digit count is kept beside the value because leading zeros are lost in the number:
    // "0044" and "44" are both 44 but are read as different years.
    struct Number {
        qint64 value = 0;
        int digits = 0;
    };
    QList<Number> numbers;
    QStringList words;
};

// Numbers and words go to separate lists, so their order relative to each other is lost: "3 Mar
// 2026" and "Mar 3 2026" scan alike. On false, `out` may be partly filled.
bool scan(const QString& text, const QString& separators, Scan& out)
{
    const QList<uint> chars = text.toUcs4();
    for (qsizetype i = 0; i < chars.size();) {
        const char32_t c = chars[i];
        if (QChar::isDigit(c)) {
            Scan::Number number;
            while (i < chars.size() && QChar::isDigit(chars[i])) {
                // The cap also keeps the value at 999999999 or less, so the later casts to int
                // cannot overflow.
                if (++number.digits > 9)
                    return false;   // no year of the server has so many digits
                number.value = number.value * 10 + QChar::digitValue(chars[i]);
                ++i;
            }
            out.numbers.append(number);
        } else if (QChar::isLetter(c)) {
            qsizetype end = i;
            // Combining marks belong to the word, otherwise names in scripts that write vowels as
            // marks would be cut in the middle.
            while (end < chars.size() && (QChar::isLetter(chars[end]) || QChar::isMark(chars[end])))
                ++end;
            out.words << QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData() + i), end - i);
            i = end;
        } else {
            // Blanks, the usual separators, the format's own and invisible direction marks;
            // never first, so "-0044-03-15" is no date rather than year 44.
            const bool separator = QChar::isSpace(c) || separators.contains(QString::fromUcs4(&c, 1))
                                || QChar::category(c) == QChar::Other_Format;
            if (!separator || i == 0)
                return false;
            ++i;
        }
    }
    return true;
}

} // namespace

// Starts in the current century and moves by one century if that falls outside the window. In
// 2026, 75 gives 2075 and stays, while 76 gives 2076 and becomes 1976; in 2080, 10 gives 2010 and
// becomes 2110. The window spans exactly 100 years, so one year fits.
int ShortDate::ExpandTwoDigitYear(int twoDigits, int currentYear)
{
    int year = currentYear - currentYear % 100 + twoDigits;
    if (year > currentYear + 49)
        year -= 100;
    else if (year < currentYear - 50)
        year += 100;
    return year;
}

QString ShortDate::Format(const QLocale& locale)
{
    QString format;
    for (const Piece& piece : piecesOf(locale.dateFormat(QLocale::ShortFormat))) {
        switch (piece.kind) {
        case Piece::Literal: {
            // piecesOf removed the quotes, so they are put back where letters would otherwise be
            // taken for pattern letters. Quotes inside the text are doubled; plain separators such
            // as "/" stay bare.
            const bool quoted = std::any_of(piece.text.cbegin(), piece.text.cend(),
                                            [](QChar c) { return c.isLetter() || c == u'\''; });
            if (quoted) {
                format += u'\'' + QString(piece.text).replace(u'\'', QStringLiteral("''")) + u'\'';
            } else {
                format += piece.text;
            }
            break;
        }
        case Piece::Day: format += QString(piece.width, u'd'); break;
        case Piece::Month: format += QString(piece.width, u'M'); break;
        case Piece::Year: format += QStringLiteral("yyyy"); break;
        }
    }
    return format;
}

QString ShortDate::ToString(QDate date, const QLocale& locale)
{
    if (!date.isValid())
        return QString();
    QString text;
    for (const Piece& piece : piecesOf(locale.dateFormat(QLocale::ShortFormat))) {
        switch (piece.kind) {
        case Piece::Literal:
            text += piece.text;
            break;
        case Piece::Day:
            // Runs of one or two letters are numbers, three the short name, more the long name.
            if (piece.width <= 2)
                text += localDigits(padded(date.day(), piece.width), locale);
            else
                text += locale.dayName(date.dayOfWeek(), piece.width == 3 ? QLocale::ShortFormat : QLocale::LongFormat);
            break;
        case Piece::Month:
            if (piece.width <= 2)
                text += localDigits(padded(date.month(), piece.width), locale);
            else
                text += locale.monthName(date.month(), piece.width == 3 ? QLocale::ShortFormat : QLocale::LongFormat);
            break;
        case Piece::Year:
            // The sign is dropped because the era mark carries it. Four digits also keep the text
            // readable by FromString: year 44 is written "0044", which is not expanded as a
            // two-digit year.
            text += localDigits(padded(std::abs(qint64(date.year())), 4), locale);
            break;
        }
    }
    if (date.year() < 0)
        text += QStringLiteral(" BC");
    return text;
}

QDate ShortDate::FromString(const QString& input, const QLocale& locale, QDate today)
{
    QString text = input.trimmed();
    // The era mark at the end, as the server writes it ("0044-03-15 BC"); "AD" is allowed.
    static const QRegularExpression era(QStringLiteral("\\s*\\b(B\\.?C|A\\.?D)\\.?$"),
                                        QRegularExpression::CaseInsensitiveOption);
    bool beforeChrist = false;
    bool eraMarked = false;
    if (const QRegularExpressionMatch m = era.match(text); m.hasMatch()) {
        eraMarked = true;
        beforeChrist = m.captured(1).at(0).toUpper() == u'B';
        text.truncate(m.capturedStart());
    }
    // Nothing typed, or nothing but an era mark.
    if (text.isEmpty())
        return {};

    const QList<Piece> pieces = piecesOf(locale.dateFormat(QLocale::ShortFormat));
    QString separators = QStringLiteral("./-,");
    QStringList literalWords;
    QList<Piece::Kind> numericOrder;
    bool monthByName = false;
    for (const Piece& piece : pieces) {
        if (piece.kind == Piece::Literal) {
            // Letters in the literal do no harm here, since scan tests for digits and letters
            // before it looks at the separators. The literal's words are collected apart and may
            // be typed or left out.
            separators += piece.text;
            static const QRegularExpression word(QStringLiteral("\\w+"),
                                                 QRegularExpression::UseUnicodePropertiesOption);
            for (auto it = word.globalMatch(piece.text); it.hasNext();)
                literalWords << it.next().captured();
        } else if (piece.kind == Piece::Month && piece.width > 2) {
            monthByName = true;
        } else if (!(piece.kind == Piece::Day && piece.width > 2)) {
            // Only the pieces typed as digits count: "M/d/yy" gives Month, Day, Year, while a
            // weekday or month shown by name takes no number.
            numericOrder << piece.kind;
        }
    }

    Scan typed;
    if (!scan(text, separators, typed))
        return {};
    int month = 0;
    for (const QString& word : std::as_const(typed.words)) {
        // The first month name sets the month, and only where the locale's format spells months
        // out. Any other word must be a day name or a word of the format; a day name is accepted
        // without being compared with the date.
        const int named = monthByName ? monthOfName(word, locale) : 0;
        if (named && !month)
            month = named;
        else if (!isDayName(word, locale)
                 && std::none_of(literalWords.cbegin(), literalWords.cend(),
                                 [&word](const QString& w) { return sameWord(word, w); }))
            return {};
    }

    Scan::Number day, monthNumber, year;
    if (typed.numbers.size() == 3 && typed.numbers[0].digits >= 3 && !month) {
        // ISO yyyy-MM-dd in every locale: no day or month has three digits.
        year = typed.numbers[0];
        monthNumber = typed.numbers[1];
        day = typed.numbers[2];
    } else {
        if (monthByName && !month)
            return {};
        QList<Piece::Kind> order = numericOrder;
        if (!monthByName && !order.contains(Piece::Month))
            return {};
        // Each number must have its place in the pattern, so "3/15" is refused rather than
        // completed with the current year.
        if (typed.numbers.size() != order.size() || !order.contains(Piece::Day) || !order.contains(Piece::Year))
            return {};
        for (qsizetype i = 0; i < order.size(); ++i) {
            switch (order[i]) {
            case Piece::Day: day = typed.numbers[i]; break;
            case Piece::Month: monthNumber = typed.numbers[i]; break;
            case Piece::Year: year = typed.numbers[i]; break;
            case Piece::Literal: break;
            }
        }
    }
    // A month typed by name wins; otherwise the number from the month's place is used.
    if (!month)
        month = int(monthNumber.value);
    if (year.value <= 0 || day.digits > 2 || (!monthByName && monthNumber.digits > 2))
        return {};
    qint64 fullYear = year.value;
    // Goes by the digits typed, not the value: in 2026, "44" becomes 2044, but "0044" and "44 AD"
    // stay year 44.
    if (year.digits <= 2 && !eraMarked)
        fullYear = ExpandTwoDigitYear(int(year.value), today.year());
    if (beforeChrist)
        fullYear = -fullYear;
    // QDate checks the ranges itself: month 13 or 30 February comes out as an invalid date.
    return QDate(int(fullYear), month, int(day.value));
}
