#include "ssvr_door.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const int64_t kNever = std::numeric_limits<int64_t>::max();

// How much more than its own a newcomer's address must see another have
// used of the list to take a place from it: one pushed out cannot come back
// and push out the next at once, its usage must first fall below theirs.
const double kUsageMargin = 1.25;

// An address that holds nothing, waits for nothing and has used the list
// less than this is forgotten.
const double kForgottenUsage = 0.01;

const int64_t kGuessWindowMs = int64_t(SSVR_GUESS_WINDOW_SECONDS) * 1000;

// The usage's keys are taken against an epoch moved on now and then, so
// that their scale stays small.
const int64_t kEpochMs = 300 * 1000;

double Scale(int64_t ms) { return std::exp(double(ms) / (1000.0 * SSVR_USAGE_SECONDS)); }

// The delay of an address's n-th refusal within the memory: 0, 1, 2, 4, 8,
// then 10 s.
int64_t DelayOf(unsigned n) {
  if (n <= 1) return 0;
  if (n >= 6) return SSVR_LONGEST_REFUSAL_DELAY;
  return std::min<int64_t>(SSVR_LONGEST_REFUSAL_DELAY, int64_t(1) << (n - 2));
}

}  // namespace

Ssvr_Door::Ssvr_Door() = default;

size_t Ssvr_Door::Cap() const {
  const size_t clients = 3 * m_clients;
  const size_t left = m_descriptors > clients ? m_descriptors - clients : 0;
  return std::max<size_t>(4, std::min<size_t>(left, SSVR_MAX_PENDING));
}

size_t Ssvr_Door::Greeted(uint32_t address) const {
  auto it = m_addresses.find(address);
  return it == m_addresses.end() ? 0 : it->second.greeted;
}

size_t Ssvr_Door::Parked(uint32_t address) const {
  auto it = m_addresses.find(address);
  return it == m_addresses.end() ? 0 : it->second.parked;
}

size_t Ssvr_Door::OpenGuesses(uint32_t address) const {
  auto it = m_addresses.find(address);
  return it == m_addresses.end() ? 0 : Counted(it->second);
}

size_t Ssvr_Door::Counted(const Address& a) const {
  size_t n = 0;
  for (const Open& o : a.open) n += o.counted;
  return n;
}

size_t Ssvr_Door::Footprint() const {
  size_t n = m_conns.size() + m_addresses.size() + m_atGui.size() + m_refusals.size() + m_approved.size();
  n += m_sentUntils.size() + m_unconfirmed.size() + m_approvedAddresses.size();
  for (const auto& a : m_addresses)
    n += a.second.open.size() + a.second.held.size() + a.second.room.size() + a.second.sent.size();
  return n;
}

bool Ssvr_Door::IsApproved(uint64_t credentials) const {
  return std::find(m_approved.begin(), m_approved.end(), credentials) != m_approved.end();
}

bool Ssvr_Door::ApprovedAddress(uint32_t address) const {
  return std::find(m_approvedAddresses.begin(), m_approvedAddresses.end(), address) != m_approvedAddresses.end();
}

size_t Ssvr_Door::Reserve() const { return std::min<size_t>(SSVR_MAX_PENDING_PER_ADDRESS, Cap() / 2); }

size_t Ssvr_Door::ApprovedHeld() const {
  size_t n = 0;
  for (uint32_t address : m_approvedAddresses) {
    auto it = m_addresses.find(address);
    if (it != m_addresses.end()) n += Holding(it->second);
  }
  return n;
}

// The list is the approved addresses' up to the cap, the others' up to the
// cap less what of the reserve the approved ones do not hold.
bool Ssvr_Door::HasPlace(uint32_t address) const {
  if (Held() >= Cap()) return false;
  if (ApprovedAddress(address)) return true;
  const size_t approved = ApprovedHeld();
  return Held() - approved + std::max(approved, Reserve()) < Cap();
}

bool Ssvr_Door::Unconfirmed(uint64_t credentials, int64_t now_ms, int64_t* until_ms) const {
  bool any = false;
  auto range = m_unconfirmed.equal_range(credentials);
  for (auto it = range.first; it != range.second; ++it)
    if (it->second > now_ms) {
      *until_ms = any ? std::max(*until_ms, it->second) : it->second;
      any = true;
    }
  return any;
}

void Ssvr_Door::WakeHeld() {
  for (const auto& entry : m_addresses)
    if (!entry.second.held.empty()) m_waiting.insert(entry.first);
}

// The address's holding averaged over the last SSVR_USAGE_SECONDS (an
// exponential average).
double Ssvr_Door::Usage(const Address& a, int64_t now_ms) const {
  return double(a.keyed) + a.key / Scale(now_ms - m_epoch);
}

void Ssvr_Door::Rekey(uint32_t address, Address& a, double usage, int64_t now_ms) {
  if (a.keyed) {
    auto rank = m_ranks.find(a.keyed);
    rank->second.erase({a.key, address});
    if (rank->second.empty()) m_ranks.erase(rank);
  }
  a.keyed = Holding(a);
  a.key = (usage - double(a.keyed)) * Scale(now_ms - m_epoch);
  if (a.keyed) m_ranks[a.keyed].insert({a.key, address});
}

void Ssvr_Door::Rebase(int64_t now_ms) {
  if (now_ms - m_epoch < kEpochMs) return;
  const double shrink = 1 / Scale(now_ms - m_epoch);
  m_epoch = now_ms;
  m_ranks.clear();
  for (auto& entry : m_addresses) {
    Address& a = entry.second;
    a.key *= shrink;
    if (a.keyed) m_ranks[a.keyed].insert({a.key, entry.first});
  }
}

void Ssvr_Door::SetSince(Conn c, Connection& k, int64_t since_ms) {
  if (k.listed) m_windows.erase({k.since_ms + int64_t(SSVR_LOGIN_SECONDS) * 1000, c});
  k.since_ms = since_ms;
  m_windows.insert({since_ms + int64_t(SSVR_LOGIN_SECONDS) * 1000, c});
}

void Ssvr_Door::AddOpen(uint32_t address, Address& a, const Open& o) {
  a.open.push_back(o);
  m_untils.insert({o.until_ms, address});
}

std::vector<Ssvr_Door::Open>::iterator Ssvr_Door::EraseOpen(uint32_t address, Address& a,
                                                             std::vector<Open>::iterator o) {
  m_untils.erase(m_untils.find({o->until_ms, address}));
  if (o->counted && !a.held.empty()) m_waiting.insert(address);  // a turn is free
  return a.open.erase(o);
}

void Ssvr_Door::Unlist(Conn c, Connection& k, Address& a, int64_t now_ms) {
  if (!k.listed) return;
  m_windows.erase({k.since_ms + int64_t(SSVR_LOGIN_SECONDS) * 1000, c});
  const double usage = Usage(a, now_ms);
  if (k.parked) {
    a.room.erase(std::find(a.room.begin(), a.room.end(), c));
    --a.parked;
    --m_parked;
  } else {
    --a.greeted;
    --m_greeted;
  }
  a.listed.erase(c);
  Rekey(k.address, a, usage, now_ms);
  k.listed = false;
  k.parked = false;
  if (!a.room.empty()) m_waiting.insert(k.address);  // a place for its room
}

// The connection leaves the door's tables; what waited for it (its login in
// the queue, a refusal due to it) is forgotten. Its open guesses stay with
// its address until their time.
void Ssvr_Door::Drop(Conn c, Decisions& out) {
  auto it = m_conns.find(c);
  if (it == m_conns.end()) return;
  Connection& k = it->second;
  Address& a = At(k.address);
  if (k.held) a.held.erase(std::find(a.held.begin(), a.held.end(), c));
  if (k.held || k.due) out.push_back({Act::kForget, c, Why::kNone, k.address, 0, 0});
  m_conns.erase(it);
}

void Ssvr_Door::Evict(Conn c, Why why, uint32_t newcomer, int64_t now_ms, Decisions& out, bool forgiven) {
  Connection& k = m_conns.at(c);
  const uint32_t address = k.address;
  Address& a = At(address);
  out.push_back({Act::kClose, c, why, address, newcomer, Holding(a)});
  // What the socket added to its address's usage.
  const double spent = k.parked ? 0 : 1 - 1 / Scale(now_ms - k.since_ms);
  Unlist(c, k, a, now_ms);
  Drop(c, out);
  if (forgiven) Rekey(address, a, std::max(0.0, Usage(a, now_ms) - spent), now_ms);
}

void Ssvr_Door::Greet(Conn c, Connection& k, Address& a, int64_t now_ms, Decisions& out) {
  if (k.parked) {
    a.room.erase(std::find(a.room.begin(), a.room.end(), c));
    --a.parked;
    --m_parked;
    ++a.greeted;
    ++m_greeted;
  } else {
    const double usage = Usage(a, now_ms);
    a.listed.insert(c);
    ++a.greeted;
    ++m_greeted;
    Rekey(k.address, a, usage, now_ms);
  }
  SetSince(c, k, now_ms);
  k.listed = true;
  k.parked = false;
  out.push_back({Act::kGreet, c, Why::kNone, k.address, 0, Holding(a)});
}

// A socket of the address that gives way to a newcomer of its own: its
// oldest refused one; else its oldest quiet one (no login under way) when
// none of the address's logins is under way, or once it has been quiet
// SSVR_QUIET_SECONDS since its greeting (*retry_ms: when). A login under way
// never gives way to its own address. 0 when none.
Ssvr_Door::Conn Ssvr_Door::OwnVictim(Address& a, int64_t now_ms, int64_t* retry_ms) {
  Conn refused = 0, quiet = 0;
  int64_t refused_since = kNever, quiet_since = kNever;
  bool under_way = false;
  for (Conn c : a.listed) {
    const Connection& k = m_conns.at(c);
    if (k.parked) continue;
    under_way = under_way || UnderWay(k);
    if (k.refused) {
      if (k.since_ms < refused_since) refused = c, refused_since = k.since_ms;
    } else if (!UnderWay(k) && k.since_ms < quiet_since) {
      quiet = c, quiet_since = k.since_ms;
    }
  }
  if (refused) return refused;
  if (!quiet) return 0;
  const int64_t quiet_until = quiet_since + int64_t(SSVR_QUIET_SECONDS) * 1000;
  if (!under_way || quiet_until <= now_ms) return quiet;
  if (retry_ms) *retry_ms = quiet_until;
  return 0;
}

// Of an address pushed out of the list: its newest parked connection, else
// its oldest refused socket, else its oldest quiet one, else its newest
// login waiting for a turn; never one whose login is at the GUI.
Ssvr_Door::Conn Ssvr_Door::VictimOf(const Address& b) const {
  if (!b.room.empty()) return b.room.back();
  Conn refused = 0, quiet = 0;
  int64_t refused_since = kNever, quiet_since = kNever;
  for (Conn c : b.listed) {
    const Connection& k = m_conns.at(c);
    if (k.at_gui) continue;
    if (k.refused) {
      if (k.since_ms < refused_since) refused = c, refused_since = k.since_ms;
    } else if (!k.held && k.since_ms < quiet_since) {
      quiet = c, quiet_since = k.since_ms;
    }
  }
  if (refused) return refused;
  if (quiet) return quiet;
  for (auto it = b.held.rbegin(); it != b.held.rend(); ++it)
    if (m_conns.at(*it).listed) return *it;
  return 0;
}

// A socket that gives way to a newcomer of `newcomer` when it finds no place
// (none: out of descriptors); 0 when none.
//   - While the addresses the GUI approved a login from hold no more than
//     their reserve, their sockets give way to none but theirs (unless
//     `approved_too`); while they hold less, another address's socket gives
//     way to theirs.
//   - Otherwise a socket of the address that has used the list the most,
//     among those that hold more than the newcomer's address and have used
//     the list kUsageMargin times as much as it, or hold as many and have
//     used it more than that.
Ssvr_Door::Conn Ssvr_Door::OtherVictim(const uint32_t* newcomer, int64_t now_ms, bool approved_too) {
  size_t mine_holding = 0;
  double mine_usage = 0;
  bool mine_approved = false;
  if (newcomer) {
    const Address& mine = At(*newcomer);
    mine_holding = Holding(mine);
    mine_usage = Usage(mine, now_ms);
    mine_approved = ApprovedAddress(*newcomer);
  }
  const size_t approved_held = ApprovedHeld();
  const bool keep_approved = !approved_too && !mine_approved && approved_held <= Reserve();
  const bool take_back = mine_approved && approved_held < Reserve();
  Conn best = 0;
  double best_usage = -1;
  for (auto rank = take_back ? m_ranks.begin() : m_ranks.lower_bound(mine_holding); rank != m_ranks.end(); ++rank) {
    // Each rank from the one that has used the list the most, down to the
    // first with a socket that may go.
    for (auto it = rank->second.rbegin(); it != rank->second.rend(); ++it) {
      const uint32_t address = it->second;
      if (newcomer && address == *newcomer) continue;
      const bool approved = ApprovedAddress(address);
      if (approved && keep_approved) continue;
      const Address& b = m_addresses.at(address);
      const double usage = Usage(b, now_ms);
      if (usage <= best_usage) break;
      if (!(take_back && !approved) &&
          (rank->first < mine_holding || usage < kUsageMargin * mine_usage ||
           (rank->first == mine_holding && usage <= kUsageMargin * mine_usage))) {
        if (take_back) continue;  // the rest of the rank may be taken back
        break;                    // the rest of the rank has used the list less
      }
      if (const Conn v = VictimOf(b)) {
        best = v;
        best_usage = usage;
        break;
      }
    }
  }
  return best;
}

Ssvr_Door::Decisions Ssvr_Door::Accepted(Conn c, uint32_t address, int64_t now_ms) {
  Decisions out;
  Rebase(now_ms);
  // A flood of new addresses is forgotten as it comes, not once a second.
  const bool unknown = !m_addresses.count(address);
  if (unknown && m_addresses.size() >= SSVR_DOOR_ADDRESSES + Held()) Prune(now_ms, true);
  Address& a = At(address);
  auto refuse = [&](Why why) {
    out.push_back({Act::kClose, c, why, address, 0, Holding(a)});
    return out;
  };
  auto room_in_list = [&]() {
    while (!HasPlace(address)) {
      const Conn v = OtherVictim(&address, now_ms);
      if (!v) return false;
      // A socket that makes way for an address the door does not know (a
      // fresh one, or one forgotten) costs its own address nothing: a flood
      // of fresh addresses leaves no past to a PC whose tries it pushed out,
      // so that the PC meets the next flood as one of them.
      Evict(v, Why::kOtherAddress, address, now_ms, out, unknown);
    }
    return true;
  };
  Connection k;
  k.address = address;
  if (a.room.empty() && a.greeted < SSVR_MAX_PENDING_PER_ADDRESS) {
    if (!room_in_list()) return refuse(Why::kListFull);
    Greet(c, m_conns[c] = k, a, now_ms, out);
    return out;
  }
  if (a.room.empty()) {
    if (const Conn v = OwnVictim(a, now_ms, nullptr)) {
      Evict(v, Why::kOwnAddress, address, now_ms, out);
      Greet(c, m_conns[c] = k, a, now_ms, out);
      return out;
    }
  }
  if (a.parked >= SSVR_MAX_PENDING_PER_ADDRESS) return refuse(Why::kRoomFull);
  if (!room_in_list()) return refuse(Why::kListFull);
  Connection& parked = m_conns[c] = k;
  const double usage = Usage(a, now_ms);
  SetSince(c, parked, now_ms);
  parked.listed = true;
  parked.parked = true;
  a.listed.insert(c);
  a.room.push_back(c);
  ++a.parked;
  ++m_parked;
  Rekey(address, a, usage, now_ms);
  m_waiting.insert(address);
  out.push_back({Act::kPark, c, Why::kNone, address, 0, Holding(a)});
  return out;
}

// Greets the address's parked connections, in the order they came, while it
// has a place free or a socket of its own gives way.
void Ssvr_Door::AdmitRoom(uint32_t address, int64_t now_ms, Decisions& out) {
  auto found = m_addresses.find(address);
  if (found == m_addresses.end()) return;
  Address& a = found->second;
  m_retries.erase({a.retry_ms, address});
  a.retry_ms = kNever;
  while (!a.room.empty()) {
    if (a.greeted >= SSVR_MAX_PENDING_PER_ADDRESS) {
      int64_t retry = kNever;
      const Conn v = OwnVictim(a, now_ms, &retry);
      if (!v) {
        a.retry_ms = retry;
        if (retry != kNever) m_retries.insert({retry, address});
        break;
      }
      Evict(v, Why::kOwnAddress, address, now_ms, out);
    }
    const Conn first = a.room.front();
    Greet(first, m_conns.at(first), a, now_ms, out);
  }
}

Ssvr_Door::Decisions Ssvr_Door::Closed(Conn c, int64_t now_ms) {
  Decisions out;
  Rebase(now_ms);
  auto it = m_conns.find(c);
  if (it == m_conns.end()) return out;
  const uint32_t address = it->second.address;
  Unlist(c, it->second, At(address), now_ms);
  Drop(c, out);
  AdmitRoom(address, now_ms, out);
  return out;
}

Ssvr_Door::Decisions Ssvr_Door::LoggedIn(Conn c, int64_t now_ms) {
  Decisions out;
  Rebase(now_ms);
  auto it = m_conns.find(c);
  if (it == m_conns.end()) return out;
  Connection& k = it->second;
  const uint32_t address = k.address;
  Address& a = At(address);
  Unlist(c, k, a, now_ms);
  if (k.held) {
    // Its further login waits for nothing now.
    a.held.erase(std::find(a.held.begin(), a.held.end(), c));
    k.held = false;
    out.push_back({Act::kForget, c, Why::kNone, address, 0, 0});
  }
  if (!k.at_gui && !k.due) m_conns.erase(it);
  AdmitRoom(address, now_ms, out);
  return out;
}

void Ssvr_Door::Ask(Conn c, Connection& k, Address& a, bool counted, uint64_t credentials, int64_t now_ms,
                    Decisions& out) {
  ++k.at_gui;
  if (counted) a.sent.push_back(now_ms);
  AddOpen(k.address, a, {c, now_ms + int64_t(SSVR_GUI_ANSWER_SECONDS) * 1000, true, counted, credentials, now_ms});
  if (!counted) m_unconfirmed.insert({credentials, now_ms + kGuessWindowMs});
  m_atGui.emplace(c, k.address);
  out.push_back({Act::kAskGui, c, Why::kNone, k.address, 0, 0});
}

// Whether a guess of the address may go to the GUI now: one of its turns is
// free (a turn given back wakes its queue) and fewer than
// SSVR_GUESSES_PER_WINDOW of its guesses went in the last
// SSVR_GUESS_WINDOW_SECONDS (Tick looks again when the oldest leaves).
bool Ssvr_Door::MayGuess(uint32_t address, Address& a, int64_t now_ms) {
  a.sent.erase(a.sent.begin(), std::find_if(a.sent.begin(), a.sent.end(),
                                            [now_ms](int64_t t) { return t + kGuessWindowMs > now_ms; }));
  if (Counted(a) >= SSVR_OPEN_GUESSES_PER_ADDRESS) return false;
  if (a.sent.size() < SSVR_GUESSES_PER_WINDOW) return true;
  m_sentUntils.insert({a.sent.front() + kGuessWindowMs, address});
  return false;
}

// An address's waiting logins, in the order they came: credentials the GUI
// approved are no guess and wait for no turn, only for the verdict on the
// login of theirs at the GUI (for SSVR_GUESS_WINDOW_SECONDS at most: an old
// password after an account change the server did not hear of gets one try
// at a time); the guesses go while the address may guess.
void Ssvr_Door::RunHeld(uint32_t address, Address& a, int64_t now_ms, Decisions& out) {
  bool guesses = true;
  for (auto h = a.held.begin(); h != a.held.end();) {
    const Conn c = *h;
    Connection& k = m_conns.at(c);
    bool go = false;
    const bool approved = IsApproved(k.credentials);
    if (approved) {
      int64_t until = 0;
      go = !Unconfirmed(k.credentials, now_ms, &until);
      if (!go) m_sentUntils.insert({until, address});
    } else if (guesses) {
      go = guesses = MayGuess(address, a, now_ms);
    }
    if (!go) {
      ++h;
      continue;
    }
    h = a.held.erase(h);
    k.held = false;
    Ask(c, k, a, !approved, k.credentials, now_ms, out);
  }
}

Ssvr_Door::Decisions Ssvr_Door::LoginRead(Conn c, uint32_t address, uint64_t credentials, int64_t now_ms) {
  Decisions out;
  Rebase(now_ms);
  auto placed = m_conns.try_emplace(c);
  Connection& k = placed.first->second;
  if (placed.second) k.address = address;
  Address& a = At(k.address);
  k.credentials = credentials;  // a newer login of a connection waits in the place of its older one
  if (!k.held) {
    k.held = true;
    a.held.push_back(c);
  }
  RunHeld(k.address, a, now_ms, out);
  return out;
}

Ssvr_Door::Decisions Ssvr_Door::Answered(Conn c, uint64_t credentials, Verdict verdict, int64_t now_ms) {
  Decisions out;
  Rebase(now_ms);
  // The login the GUI judged: the connection's oldest at the GUI with these
  // credentials.
  bool judged = false;
  Open login{};
  uint32_t address = 0;
  auto range = m_atGui.equal_range(c);
  for (auto g = range.first; g != range.second && !judged; ++g) {
    Address& a = At(g->second);
    auto o = std::find_if(a.open.begin(), a.open.end(),
                          [&](const Open& x) { return x.at_gui && x.conn == c && x.credentials == credentials; });
    if (o == a.open.end()) continue;
    judged = true;
    login = *o;
    address = g->second;
    EraseOpen(address, a, o);
    m_atGui.erase(g);
  }
  auto k = m_conns.find(c);
  bool known = judged;
  if (judged) {
    if (k != m_conns.end() && k->second.at_gui) --k->second.at_gui;
  } else if (k != m_conns.end()) {
    address = k->second.address;  // its turn ran out before the answer came
    known = true;
  }
  if (verdict != Verdict::kNotReady) {
    // The verdict on these credentials is in: the next login of them waits no more.
    if (judged && !login.counted) {
      auto u = m_unconfirmed.equal_range(credentials);
      for (auto it = u.first; it != u.second; ++it)
        if (it->second == login.asked_ms + kGuessWindowMs) {
          m_unconfirmed.erase(it);
          break;
        }
    }
    m_approved.erase(std::remove(m_approved.begin(), m_approved.end(), credentials), m_approved.end());
    WakeHeld();
  }
  if (verdict == Verdict::kApproved) {
    m_approved.push_back(credentials);
    if (m_approved.size() > SSVR_APPROVED_KEPT) m_approved.pop_front();
    if (known) {
      m_approvedAddresses.erase(std::remove(m_approvedAddresses.begin(), m_approvedAddresses.end(), address),
                                m_approvedAddresses.end());
      m_approvedAddresses.push_back(address);
      if (m_approvedAddresses.size() > SSVR_APPROVED_KEPT) m_approvedAddresses.pop_front();
      Rekey(address, At(address), 0, now_ms);  // what it held ended in a login
    }
  } else if (verdict == Verdict::kRefused && known) {
    Address& a = At(address);
    // Credentials taken for approved that were not (the account changed):
    // the login counts as the guess it was.
    if (judged && !login.counted && login.asked_ms + kGuessWindowMs > now_ms)
      a.sent.insert(std::upper_bound(a.sent.begin(), a.sent.end(), login.asked_ms), login.asked_ms);
    if (m_refusals.size() >= SSVR_DOOR_ADDRESSES && !m_refusals.count(address))
      m_refusals.erase(std::min_element(m_refusals.begin(), m_refusals.end(), [](const auto& x, const auto& y) {
        return x.second.last < y.second.last;
      }));
    const int64_t now_s = now_ms / 1000;
    Refusals& r = m_refusals[address];
    if (r.count && now_s - r.last >= int64_t(SSVR_REFUSAL_MEMORY_SECONDS)) r.count = 0;
    if (r.count < std::numeric_limits<unsigned>::max()) ++r.count;  // stays at the longest delay
    r.last = now_s;
    const int64_t delay = DelayOf(r.count);
    if (k != m_conns.end() && k->second.listed) k->second.refused = true;
    if (delay == 0) {
      if (k != m_conns.end()) out.push_back({Act::kAnswer, c, Why::kNone, address, 0, 0});
    } else {
      // The guess keeps its turn until its answer is due, its connection
      // there or not; a login that held none (its credentials taken for
      // approved, or its turn ran out) takes none now.
      AddOpen(address, a, {c, now_ms + delay * 1000, false, judged && login.counted, 0, now_ms});
      if (k != m_conns.end()) ++k->second.due;
    }
    AdmitRoom(address, now_ms, out);  // a refused socket gives way to its room: this one, maybe
    k = m_conns.find(c);
  }
  if (k != m_conns.end() && !k->second.listed && !UnderWay(k->second) && !k->second.due) m_conns.erase(k);
  return out;
}

void Ssvr_Door::AccountChanged() {
  m_approved.clear();
  WakeHeld();
}

Ssvr_Door::Decisions Ssvr_Door::Tick(int64_t now_ms) {
  Decisions out;
  Rebase(now_ms);
  // Open guesses whose time is over: a refusal due goes out, a login the GUI
  // never answered gives its turn back.
  while (!m_untils.empty() && m_untils.begin()->first <= now_ms) {
    const uint32_t address = m_untils.begin()->second;
    Address& a = At(address);
    auto o = std::find_if(a.open.begin(), a.open.end(), [&](const Open& x) { return x.until_ms <= now_ms; });
    const Open done = *o;
    EraseOpen(address, a, o);
    auto k = m_conns.find(done.conn);
    if (done.at_gui) {
      auto range = m_atGui.equal_range(done.conn);
      for (auto g = range.first; g != range.second; ++g)
        if (g->second == address) {
          m_atGui.erase(g);
          break;
        }
      if (k != m_conns.end() && k->second.at_gui) --k->second.at_gui;
    } else if (k != m_conns.end()) {
      --k->second.due;
      out.push_back({Act::kAnswer, done.conn, Why::kNone, address, 0, 0});
    }
    if (k != m_conns.end() && !k->second.listed && !UnderWay(k->second) && !k->second.due) m_conns.erase(k);
  }
  // Connections out of time.
  while (!m_windows.empty() && m_windows.begin()->first <= now_ms)
    Evict(m_windows.begin()->second, Why::kLoginTime, 0, now_ms, out);
  // Logins whose turn came, and then the rooms.
  while (!m_retries.empty() && m_retries.begin()->first <= now_ms) {
    m_waiting.insert(m_retries.begin()->second);
    m_retries.erase(m_retries.begin());
  }
  while (!m_sentUntils.empty() && m_sentUntils.begin()->first <= now_ms) {
    m_waiting.insert(m_sentUntils.begin()->second);
    m_sentUntils.erase(m_sentUntils.begin());
  }
  for (auto u = m_unconfirmed.begin(); u != m_unconfirmed.end();) u = u->second <= now_ms ? m_unconfirmed.erase(u) : ++u;
  const std::set<uint32_t> waiting = std::move(m_waiting);
  m_waiting.clear();
  for (uint32_t address : waiting) {
    auto found = m_addresses.find(address);
    if (found == m_addresses.end()) continue;
    Address& a = found->second;
    RunHeld(address, a, now_ms, out);
    AdmitRoom(address, now_ms, out);
  }
  Prune(now_ms);
  return out;
}

Ssvr_Door::Decisions Ssvr_Door::OutOfDescriptors(size_t descriptors, int64_t now_ms) {
  Decisions out;
  Rebase(now_ms);
  m_descriptors = descriptors;
  // The others' sockets first; the approved addresses' when none is left.
  Conn v = OtherVictim(nullptr, now_ms);
  if (!v) v = OtherVictim(nullptr, now_ms, true);
  if (v) Evict(v, Why::kOutOfDescriptors, 0, now_ms, out);
  return out;
}

int64_t Ssvr_Door::NextDeadlineMs() const {
  if (!m_waiting.empty()) return 0;  // turns or places came free
  int64_t next = kNever;
  if (!m_windows.empty()) next = std::min(next, m_windows.begin()->first);
  if (!m_untils.empty()) next = std::min(next, m_untils.begin()->first);
  if (!m_retries.empty()) next = std::min(next, m_retries.begin()->first);
  if (!m_sentUntils.empty()) next = std::min(next, m_sentUntils.begin()->first);
  return next;
}

void Ssvr_Door::LoadRefusals(const std::map<uint32_t, Refusals>& record) {
  m_refusals.clear();
  for (const auto& r : record) {
    if (m_refusals.size() >= SSVR_DOOR_ADDRESSES) break;
    m_refusals.insert(r);
  }
}

// Forgets the addresses that hold nothing, wait for nothing, handed no
// guess to the GUI within its window and have used the list little, and
// keeps at most SSVR_DOOR_ADDRESSES of them.
void Ssvr_Door::Prune(int64_t now_ms, bool now) {
  if (!now && now_ms - m_pruned < 1000) return;
  m_pruned = now_ms;
  auto idle = [now_ms](const Address& a) {
    return a.greeted == 0 && a.parked == 0 && a.open.empty() && a.held.empty() && a.room.empty() &&
           (a.sent.empty() || a.sent.back() + kGuessWindowMs <= now_ms);
  };
  std::vector<std::pair<double, uint32_t>> idle_ones;
  for (auto it = m_addresses.begin(); it != m_addresses.end();) {
    if (idle(it->second)) {
      const double usage = Usage(it->second, now_ms);
      if (usage < kForgottenUsage) {
        m_retries.erase({it->second.retry_ms, it->first});
        it = m_addresses.erase(it);
        continue;
      }
      idle_ones.push_back({usage, it->first});
    }
    ++it;
  }
  if (m_addresses.size() <= SSVR_DOOR_ADDRESSES) return;
  std::sort(idle_ones.begin(), idle_ones.end());
  for (const auto& i : idle_ones) {
    if (m_addresses.size() <= SSVR_DOOR_ADDRESSES) break;
    auto it = m_addresses.find(i.second);
    m_retries.erase({it->second.retry_ms, it->first});
    m_addresses.erase(it);
  }
}
