#pragma once

#include <QDate>
#include <QLocale>
#include <QString>

// A date in the short date format of a locale, with the year always in full.
//
// The day/month order, separators, digits and names stay the locale's; only its year is
// widened: four digits at least ("3/15/2075" for en_US's "M/d/yy"), as many as the year
// needs beyond 9999, and years before Christ carry the server's own era mark at the end
// ("3/15/0044 BC"). Qt's year -1 is the server's "0001 BC" (neither has a year 0).
//
// Reading takes the same layout with any of the usual separators, and ISO yyyy-MM-dd in
// every locale. A year typed with one or two digits and no era mark is the year with those
// last digits nearest to the current year: from 50 years back to 49 years ahead (in 2026,
// "75" is 2075 and "76" is 1976). A year of three or more digits is taken as typed.
class ShortDate {
public:
    // The locale's short date format with its year pattern widened to "yyyy".
    static QString Format(const QLocale& locale);
    static QString ToString(QDate date, const QLocale& locale = QLocale::system());
    // An invalid date when the text is no date of this layout (or of ISO).
    static QDate FromString(const QString& text, const QLocale& locale = QLocale::system(),
                            QDate today = QDate::currentDate());
    // The year a one- or two-digit year stands for, by the rule above.
    static int ExpandTwoDigitYear(int twoDigits, int currentYear);
};
