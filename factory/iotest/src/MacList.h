#pragma once
// MACList.txt on the factory stick: one address per line, used first to last.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace iotest {

struct MacListRead {
  enum Status { Ok, Unreadable, Empty, Invalid };
  Status status = Unreadable;
  QStringList entries;  // line ends stripped, nothing else changed
  QString address;      // Ok: entry 1 without the blanks around it
};

// Reads the list; a line ends in "\n", "\r\n" or a bare "\r". Invalid when
// its first entry, blanks around it aside, is no usable address.
MacListRead ReadMacList(const QString& path);
// The same for the file's bytes.
MacListRead ParseMacList(const QByteArray& text);

// "XX:XX:XX:XX:XX:XX" in hex digits of either case, unicast, not all zero.
bool IsUsableMac(const QString& text);

// YYYY/MM/DD naming a real day.
bool IsFactoryDate(const QString& text);

// The list after entry 1 is used: entries 2..n, each followed by "\n".
QString RemainingList(const QStringList& entries);

// The address in bootenv's "-p ethaddr" output, as "XX:XX:XX:XX:XX:XX" in
// upper case; empty when there is none. A line holds the bare address or
// "ethaddr" followed by "=", ":" or blanks and the address; the address may
// be quoted, in either case, with ":" or "-" between its bytes or none.
QString PrintedAddress(const QString& output);
// The same six bytes in any of those forms.
bool SameAddress(const QString& a, const QString& b);

}  // namespace iotest
