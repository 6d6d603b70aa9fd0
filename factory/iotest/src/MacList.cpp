/*
 * Checks and rewrites the MAC addresses and dates the factory tools exchange as text. A list is
 * split into lines, its first entry is judged, and RemainingList() builds what is left once that
 * entry is used. Two standards apply: IsUsableMac() accepts a single strict spelling for an
 * address about to be given out, while NormalAddress() brings several spellings into one form for
 * PrintedAddress() and SameAddress().
 */
#include "MacList.h"

#include <QBuffer>
#include <QDate>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

namespace iotest {

namespace {

QString TrimBlanks(const QString& text) {
  int b = 0, e = text.size();
  while (b < e && (text[b] == QLatin1Char(' ') || text[b] == QLatin1Char('\t'))) ++b;
  while (e > b && (text[e - 1] == QLatin1Char(' ') || text[e - 1] == QLatin1Char('\t'))) --e;
  return text.mid(b, e - b);
}

QString Unquoted(const QString& text) {
  // The length test keeps a lone quote character from counting as both opening and closing quote.
  if (text.size() >= 2 && (text.startsWith(QLatin1Char('"')) || text.startsWith(QLatin1Char('\''))) &&
      text.endsWith(text[0])) {
    return text.mid(1, text.size() - 2).trimmed();
  }
  return text;
}

// Six bytes with ":" or "-" between them (one or two digits each) or twelve
// digits in a row, as "XX:XX:XX:XX:XX:XX"; empty for anything else.
QString NormalAddress(const QString& text) {
  // The back-reference \2 demands the same separator throughout, so an address mixing ":" and "-"
  // is refused.
  static const QRegularExpression grouped(
      QStringLiteral("^([0-9A-Fa-f]{1,2})([:-])([0-9A-Fa-f]{1,2})\\2([0-9A-Fa-f]{1,2})\\2([0-9A-Fa-f]{1,2})\\2"
                     "([0-9A-Fa-f]{1,2})\\2([0-9A-Fa-f]{1,2})$"));
  static const QRegularExpression plain(QStringLiteral("^([0-9A-Fa-f]{2}){6}$"));
  QStringList bytes;
  const QRegularExpressionMatch m = grouped.match(text);
  if (m.hasMatch()) {
    // Group 2 is the separator and is skipped. One-digit bytes get a leading zero: "0:1:2:a:b:c"
    // ends as "00:01:02:0A:0B:0C".
    for (int i : {1, 3, 4, 5, 6, 7}) bytes.append(m.captured(i).rightJustified(2, QLatin1Char('0')));
  } else if (plain.match(text).hasMatch()) {
    for (int i = 0; i < 12; i += 2) bytes.append(text.mid(i, 2));
  } else {
    return QString();
  }
  return bytes.join(QLatin1Char(':')).toUpper();
}

}  // namespace

MacListRead ReadMacList(const QString& path) {
  QFile f(path);
  // A fresh result already has the status Unreadable.
  if (!f.open(QIODevice::ReadOnly)) return MacListRead();
  return ParseMacList(f.readAll());
}

MacListRead ParseMacList(const QByteArray& text) {
  MacListRead r;
  int start = 0;
  while (start < text.size()) {
    int end = start;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    r.entries.append(QString::fromLocal8Bit(text.mid(start, end - start)));
    // Steps over the "\n" of a "\r\n" pair so that it is not taken for an empty line. "A\r\nB\n"
    // gives two entries, A and B; the final line end adds none.
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
    start = end + 1;
  }
  // Only a file without any bytes gets here. A blank first line is an entry of its own and comes
  // out as Invalid.
  if (r.entries.isEmpty()) {
    r.status = MacListRead::Empty;
    return r;
  }
  // The tool is given the address alone: blanks around it are no part of it,
  // anything else is refused.
  const QString address = TrimBlanks(r.entries.first());
  if (!IsUsableMac(address)) {
    r.status = MacListRead::Invalid;
  } else {
    r.status = MacListRead::Ok;
    r.address = address;
  }
  return r;
}

bool IsUsableMac(const QString& text) {
  static const QRegularExpression form(QStringLiteral("^[0-9A-Fa-f]{2}(:[0-9A-Fa-f]{2}){5}$"));
  if (!form.match(text).hasMatch()) return false;
  bool ok = false;
  const int first = text.left(2).toInt(&ok, 16);
  // The lowest bit of the first byte marks a group address: 01 is refused, 02 passes.
  if (!ok || (first & 0x01) != 0) return false;  // multicast
  QString digits = text;
  digits.remove(QLatin1Char(':'));
  return digits != QLatin1String("000000000000");
}

bool IsFactoryDate(const QString& text) {
  static const QRegularExpression form(QStringLiteral("^(\\d{4})/(\\d{2})/(\\d{2})$"));
  const QRegularExpressionMatch m = form.match(text);
  if (!m.hasMatch()) return false;
  // The pattern only checks digits and slashes; "2023/02/30" passes it and is refused by QDate.
  return QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()).isValid();
}

QString RemainingList(const QStringList& entries) {
  QString text;
  // Starts at 1 to drop the used entry: A, B, C become "B\nC\n", and a single entry leaves an
  // empty text.
  for (int i = 1; i < entries.size(); ++i) text += entries[i] + QLatin1Char('\n');
  return text;
}

bool SameAddress(const QString& a, const QString& b) {
  const QString x = NormalAddress(a);
  // Two texts that hold no address both normalise to empty, and without the first test they would
  // count as equal.
  return !x.isEmpty() && x == NormalAddress(b);
}

QString PrintedAddress(const QString& output) {
  const QStringList lines = output.split(QRegularExpression(QStringLiteral("[\r\n]")));
  for (const QString& raw : lines) {
    const QString line = raw.trimmed();
    QString found = NormalAddress(Unquoted(line));
    if (found.isEmpty() && line.startsWith(QLatin1String("ethaddr"))) {
      // After the name there must be "=", ":" or a blank, so a line such as "ethaddr2=..." does
      // not match.
      static const QRegularExpression named(QStringLiteral("^ethaddr(?:\\s*[=:]\\s*|\\s+)(.*)$"));
      const QRegularExpressionMatch m = named.match(line);
      if (m.hasMatch()) found = NormalAddress(Unquoted(m.captured(1).trimmed()));
    }
    // The first line that yields an address wins; later ones are not looked at.
    if (!found.isEmpty()) return found;
  }
  return QString();
}

}  // namespace iotest
