/*
 * Keys that identify a stream by name, channel and stream number, ordered and compared by value,
 * with a derived form that also carries a pair name.
 */
#include "vessant/Shm_Stream_Transmission_Index.h"

#include <tuple>

// Leaves the same state as reset(): an empty name and -1 for both numbers.
Shm_Stream_Transmission_Index::Shm_Stream_Transmission_Index() : channel(-1), stream(-1) {}

Shm_Stream_Transmission_Index::Shm_Stream_Transmission_Index(const std::string& n, int c, int s)
    : name(n), channel(c), stream(s)
{
}

void Shm_Stream_Transmission_Index::reset()
{
    name.clear();
    channel = -1;
    stream = -1;
}

// Compares name first, then channel, then stream, numerically: ("a", 2, 0) < ("a", 10, 0) < ("b",
// 0, 0).
bool Shm_Stream_Transmission_Index::operator<(const Shm_Stream_Transmission_Index& other) const
{
    // std::string compares as unsigned bytes, a proper prefix first.
    return std::tie(name, channel, stream) < std::tie(other.name, other.channel, other.stream);
}

// Agrees with operator<: two keys are equal exactly when neither orders before the other.
bool Shm_Stream_Transmission_Index::operator==(const Shm_Stream_Transmission_Index& other) const
{
    return name == other.name && channel == other.channel && stream == other.stream;
}

std::ostream& operator<<(std::ostream& os, const Shm_Stream_Transmission_Index& key)
{
    return os << "Shm_Name : " << key.name << ", Channel : " << key.channel
              << ", Stream : " << key.stream;
}

Shm_Stream_Transmission_Pair_Index::Shm_Stream_Transmission_Pair_Index(
    const std::string& n, int c, int s, const std::string& pair)
    : Shm_Stream_Transmission_Index(n, c, s), pair_name(pair)
{
}

void Shm_Stream_Transmission_Pair_Index::reset()
{
    // The qualifier is needed: a plain reset() would call this function again without end.
    Shm_Stream_Transmission_Index::reset();
    pair_name.clear();
}

std::ostream& operator<<(std::ostream& os, const Shm_Stream_Transmission_Pair_Index& key)
{
    return os << "Shm_Name " << key.name << " Channel : " << key.channel
              << ", Stream : " << key.stream << "Pair Name" << key.pair_name << std::endl;
}
