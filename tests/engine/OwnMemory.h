#pragma once

#include <QByteArray>
#include <QList>

// A search of this process's own writable memory for a secret the test never holds in plain
// text: it keeps the secret masked (letters turned by 13, digits by 5, an exchange of each
// with its partner), and only the code under test turns it back. So the test's own copies
// never match, and whatever does is a copy the code under test left behind.
class OwnMemory {
public:
    // The letter or digit `c` stands for; anything else stays itself. Its own inverse.
    static char unmasked(char c);

    struct Piece {
        quint64 address = 0;
        qsizetype firstChar = 0;   // the piece is secret[firstChar, firstChar + length)
        qsizetype length = 0;
        int width = 1;             // 1: UTF-8 (ASCII), 2: UTF-16
        bool wholeAndEnded = false;  // the whole secret as UTF-8 with a NUL after it
    };
    // Every run of at least `minChars` characters of the secret that `masked` masks, as UTF-8
    // and as UTF-16, each reported once at its longest.
    static QList<Piece> find(const QByteArray& masked, qsizetype minChars);

    // Whether the string at `address` is held by libpq's state of a SCRAM login: a pointer to
    // it followed by a pointer to the mechanism's name "SCRAM-SHA-256...".
    static bool isLibpqScramPassword(quint64 address);

    static QString describe(const QList<Piece>& pieces);
};
