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
};

// Reads the list; Invalid when its first entry is no usable address.
MacListRead ReadMacList(const QString& path);
// The same for the file's bytes.
MacListRead ParseMacList(const QByteArray& text);

// "XX:XX:XX:XX:XX:XX" in hex digits of either case, unicast, not all zero.
bool IsUsableMac(const QString& text);

// YYYY/MM/DD naming a real day.
bool IsFactoryDate(const QString& text);

// The list after entry 1 is used: entries 2..n, each followed by "\n".
QString RemainingList(const QStringList& entries);

// The address in bootenv's "-p ethaddr" output ("ethaddr=XX:..." or the
// bare address on a line); empty when there is none.
QString PrintedAddress(const QString& output);

}  // namespace iotest
