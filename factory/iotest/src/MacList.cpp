#include "MacList.h"

#include <QBuffer>
#include <QDate>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

namespace iotest {

MacListRead ReadMacList(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return MacListRead();
  return ParseMacList(f.readAll());
}

MacListRead ParseMacList(const QByteArray& text) {
  MacListRead r;
  QByteArray data = text;
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly | QIODevice::Text);
  QTextStream in(&buffer);
  while (!in.atEnd()) r.entries.append(in.readLine());
  if (r.entries.isEmpty()) {
    r.status = MacListRead::Empty;
  } else if (!IsUsableMac(r.entries.first())) {
    r.status = MacListRead::Invalid;
  } else {
    r.status = MacListRead::Ok;
  }
  return r;
}

bool IsUsableMac(const QString& text) {
  static const QRegularExpression form(QStringLiteral("^[0-9A-Fa-f]{2}(:[0-9A-Fa-f]{2}){5}$"));
  if (!form.match(text).hasMatch()) return false;
  bool ok = false;
  const int first = text.left(2).toInt(&ok, 16);
  if (!ok || (first & 0x01) != 0) return false;  // multicast
  QString digits = text;
  digits.remove(QLatin1Char(':'));
  return digits != QLatin1String("000000000000");
}

bool IsFactoryDate(const QString& text) {
  static const QRegularExpression form(QStringLiteral("^(\\d{4})/(\\d{2})/(\\d{2})$"));
  const QRegularExpressionMatch m = form.match(text);
  if (!m.hasMatch()) return false;
  return QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()).isValid();
}

QString RemainingList(const QStringList& entries) {
  QString text;
  for (int i = 1; i < entries.size(); ++i) text += entries[i] + QLatin1Char('\n');
  return text;
}

QString PrintedAddress(const QString& output) {
  const QStringList lines = output.split(QLatin1Char('\n'));
  for (QString line : lines) {
    line = line.trimmed();
    const int eq = line.indexOf(QLatin1Char('='));
    if (eq >= 0) {
      if (line.left(eq).trimmed() != QLatin1String("ethaddr")) continue;
      line = line.mid(eq + 1).trimmed();
    }
    static const QRegularExpression form(QStringLiteral("^[0-9A-Fa-f]{2}(:[0-9A-Fa-f]{2}){5}$"));
    if (form.match(line).hasMatch()) return line;
  }
  return QString();
}

}  // namespace iotest
