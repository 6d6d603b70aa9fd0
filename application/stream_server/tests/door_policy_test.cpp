// The door's policy against a family of attackers: the policy alone, driven
// on a simulated clock through thousands of seconds by peers that connect,
// read greetings, send logins and close, as the transport and a GUI that
// approves one password would carry its decisions out. The user starts a
// whole PC session (the command login, then the status and data logins)
// every 5 s; each row checks the guarantees stated at the policy's
// declaration: (a) beside attackers on other addresses every session
// completes, its login answered within 10 s (beside a flood of fresh
// addresses, up to the rate stated there; beyond it, every session once
// the flood is over); (b) beside an attacker of at most 16 connections on
// the user's own address, every session completes within 30 s; (c) no
// address gets more than 8 guesses to the GUI in any 10 s, from the clean
// record each row starts with; (d) the list stays within its cap and each
// address within its share, and the door's tables stay bounded. Besides the
// table, a search draws mixes of the attackers, on the user's address and
// on others at once.
#include "ssvr_door.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <queue>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using Door = Ssvr_Door;
using Act = Ssvr_Door::Act;

// Peers of the attacker, as the door meets them. Requests before a login
// (keep-alives, version requests) never reach the door: a keep-alive sender
// is a holder to it.
enum class Kind {
  kHolder,       // holds until closed, then comes back
  kChurner,      // holds for a while, closes, comes back
  kCloser,       // sends a wrong login and closes at once
  kGuesser,      // sends a wrong login, waits for its answer, comes back
  kReconnector,  // holds for seconds, closes and comes back at once
  kMixed,        // each of its connections one of the above, at random
  kFlood,        // a new connection from a new address every gap, each held until closed
};

// Lines of connections of one kind: each line holds one connection at a
// time and renews it (a flood's lines do not wait for theirs to go).
struct Group {
  Kind kind;
  int addresses;       // 1 when on the user's address; none of its own for a flood
  int per_address;     // its lines on each
  bool users_address;  // its address is the user's own
  int hold_min_ms, hold_max_ms;
  int gap_min_ms, gap_max_ms;  // before a line comes back
  bool fresh_passwords;        // a guesser tries a new password each time
  int from_s = 0, until_s = 0;  // a flood's time (until 0: to the end)
};

struct Row {
  std::string what;
  std::vector<Group> groups;
  int user_pause_ms;  // the user's PC before each login
  int seconds;        // simulated
  size_t descriptors;  // left to the list and the clients
  // The GUI approved the user's password from its address before the
  // attack began.
  bool approved_before = false;
  // Until then a flood's rate is above the one (a) is stated for: only the
  // user's sessions that start later must get in.
  int beyond_until_s = 0;
  // The server's clock stands still but for a move of this many seconds as
  // each of the user's sessions after the first starts, the next one
  // started as soon as the last ended (as the tests that drive the server
  // move its clock); 0: it runs with the peers' time.
  int clock_step_s = 0;
};


const uint32_t kUserAddress = 1;
const uint32_t kFreshAddresses = 1u << 20;  // a flood's, one each
const uint64_t kRightPassword = 7;
const int64_t kLatencyMs = 1;  // each way
const int64_t kGuiMs = 20;     // the GUI's answer
const int kCycleMs = 20;       // the least from one connection of a line to its next
const int64_t kOpenMs = 5;     // the least between two connections of the attacker

// The most fresh addresses a second beside which (a) holds for whole
// sessions, as stated at the policy's declaration: the list's places but
// the reserve, over the PC's time from its greeting to its login.
double StatedFloodRate(size_t descriptors, int user_pause_ms) {
  const size_t cap = std::max<size_t>(4, std::min<size_t>(descriptors, SSVR_MAX_PENDING));
  const size_t reserve = std::min<size_t>(SSVR_MAX_PENDING_PER_ADDRESS, cap / 2);
  return double(cap - reserve) * 1000.0 / double(user_pause_ms + 2 * kLatencyMs);
}

class Simulation {
 public:
  Simulation(const Row& row, uint32_t seed) : m_row(row), m_random(seed) {
    m_door.SetDescriptors(row.descriptors);
    // The attack begins within a second, or a second after the user's first
    // session when the GUI approved the user before it.
    const int64_t begins = m_now + (row.approved_before ? 1000 : 0);
    m_start = m_now;
    uint32_t next_address = 100;
    for (size_t g = 0; g < row.groups.size(); ++g) {
      const Group& group = row.groups[g];
      const int addresses = group.kind == Kind::kFlood ? 1 : group.addresses;
      for (int a = 0; a < addresses; ++a) {
        const uint32_t address = group.users_address ? kUserAddress : next_address++;
        for (int i = 0; i < group.per_address; ++i) {
          Peer p;
          p.address = address;
          p.group = g;
          p.kind = group.kind;
          if (p.kind == Kind::kMixed) p.kind = Kind(Draw(0, int(Kind::kMixed) - 1));
          m_peers.push_back(p);
          Schedule(begins + int64_t(group.from_s) * 1000 + Draw(0, 1000), kConnect, m_peers.size() - 1);
        }
        if (group.kind != Kind::kFlood) m_addresses.insert(address);
      }
    }
    m_addresses.insert(kUserAddress);
    // Once the attack has begun, or before it.
    Schedule(row.approved_before ? m_now : m_now + 2000, kSessionStart, 0);
  }

  // Runs the row; failures are reported through gtest.
  void Run() {
    const int64_t end = m_now + int64_t(m_row.seconds) * 1000;
    size_t steps = 0;
    while (!m_events.empty() && m_events.top().at <= end) {
      const Event e = m_events.top();
      m_events.pop();
      m_now = e.at;
      Handle(e);
      if (m_door.NextDeadlineMs() <= ServerNow()) Apply(m_door.Tick(ServerNow()));
      ScheduleTick();
      if (++steps % 1024 == 0) CheckBounds();
      if (::testing::Test::HasFatalFailure()) return;
    }
    CheckBounds();
    CheckSessions();
    CheckGuesses();
  }

 private:
  enum Type {
    kConnect,         // a peer opens a connection
    kServerGreeting,  // the greeting reaches the peer
    kServerClose,     // the server's close reaches the peer
    kServerLogin,     // a login reaches the server
    kServerNotice,    // the server sees that the peer closed
    kGuiAnswer,       // the GUI answers a login
    kServerAnswer,    // the server's answer to a login reaches the peer
    kPeerStep,        // the peer's time is over (its pause, or its hold)
    kSessionStart,
    kTick,
  };
  struct Event {
    int64_t at;
    uint64_t order;
    Type type;
    uint64_t id;  // a peer, or a connection
    bool ok;
    uint64_t credentials;  // of the login the GUI answers
    bool operator>(const Event& o) const { return at != o.at ? at > o.at : order > o.order; }
  };
  // A line of the attacker's: one connection at a time, renewed.
  struct Peer {
    uint32_t address;
    size_t group;
    Kind kind;
    uint64_t conn = 0;
  };
  const Group& GroupOf(size_t peer) const { return m_row.groups[m_peers[peer].group]; }
  enum Role { kAttacker, kCommand, kStatus, kData };
  struct Connection {
    Role role;
    size_t peer;  // the attacker's line, or the user's session
    uint32_t address;
    bool peer_closed = false;  // the peer closed it, or saw it closed
    bool server_knows = true;  // the server has not seen it gone yet
    bool logging_in = false;
    uint64_t credentials = 0;  // of its last login
  };
  struct Session {
    int64_t start = 0;
    int64_t command_answered = -1;
    int64_t done = -1;
    bool failed = false;
    int answers = 0;
    std::vector<uint64_t> conns = {};
  };

  int Draw(int lo, int hi) { return std::uniform_int_distribution<int>(lo, std::max(lo, hi))(m_random); }
  void Schedule(int64_t at, Type type, uint64_t id, bool ok = false, uint64_t credentials = 0) {
    m_events.push({at, m_order++, type, id, ok, credentials});
  }
  // The door's clock: the peers' time, or the stepped clock.
  int64_t ServerNow() const { return m_row.clock_step_s ? m_server : m_now; }
  void ScheduleTick() {
    // A stepped clock brings the door's deadlines only with its moves,
    // each followed by a tick.
    if (m_row.clock_step_s) return;
    const int64_t next = m_door.NextDeadlineMs();
    if (next != INT64_MAX && next < m_tickAt) {
      m_tickAt = std::max(next, m_now);
      Schedule(m_tickAt, kTick, 0);
    }
  }

  uint64_t Open(Role role, size_t peer, uint32_t address) {
    const uint64_t c = m_conns.size();
    m_conns.push_back({role, peer, address});
    if (role != kAttacker) m_sessions[peer].conns.push_back(c);
    // Before the newcomer, the server reaps the connections of its address
    // whose peers have closed (it sees them hung up).
    auto hung = m_hungUp.find(address);
    if (hung != m_hungUp.end()) {
      const std::set<uint64_t> gone = hung->second;
      for (uint64_t g : gone) ServerSeesGone(g);
    }
    Apply(m_door.Accepted(c, address, ServerNow()));
    return c;
  }

  // The connection, or nullptr once both ends are done with it.
  Connection* Find(uint64_t c) {
    if (c == 0 || c >= m_conns.size()) return nullptr;
    Connection& k = m_conns[c];
    return k.peer_closed && !k.server_knows ? nullptr : &k;
  }

  // The server no longer has the connection (it closed it, or registered it).
  void ServerLets(uint64_t c) {
    Connection* k = Find(c);
    if (!k) return;
    k->server_knows = false;
    auto hung = m_hungUp.find(k->address);
    if (hung != m_hungUp.end() && hung->second.erase(c) && hung->second.empty()) m_hungUp.erase(hung);
  }

  void ServerSeesGone(uint64_t c) {
    Connection* k = Find(c);
    if (!k || !k->server_knows) return;
    ServerLets(c);
    Apply(m_door.Closed(c, ServerNow()));
  }

  // The peer closes its connection.
  void PeerCloses(uint64_t c) {
    Connection& k = m_conns[c];
    if (k.peer_closed) return;
    k.peer_closed = true;
    if (k.server_knows) {
      m_hungUp[k.address].insert(c);
      Schedule(m_now + kLatencyMs, kServerNotice, c);
    }
  }

  void Apply(const Door::Decisions& decisions) {
    for (const Door::Decision& d : decisions) {
      Connection* k = Find(d.conn);
      const bool right = k && k->role != kAttacker;
      switch (d.act) {
        case Act::kGreet:
          Schedule(m_now + kLatencyMs, kServerGreeting, d.conn);
          break;
        case Act::kPark:
          break;
        case Act::kClose:
          if (k) {
            ServerLets(d.conn);
            Schedule(m_now + kLatencyMs, kServerClose, d.conn);
          }
          break;
        case Act::kAskGui:
          // The user's password is a guess until the GUI has approved it once.
          m_asked[d.address].push_back({ServerNow(), !(right && m_approvedOnce), Record(d.address)});
          Schedule(m_now + kGuiMs, kGuiAnswer, d.conn, right, k ? k->credentials : 0);
          break;
        case Act::kAnswer:
          if (k && k->server_knows) Schedule(m_now + kLatencyMs, kServerAnswer, d.conn, false);
          break;
        case Act::kForget:
          break;
      }
    }
  }

  unsigned Record(uint32_t address) const {
    auto r = m_door.RefusalRecord().find(address);
    return r == m_door.RefusalRecord().end() ? 0 : r->second.count;
  }

  void Handle(const Event& e) {
    switch (e.type) {
      case kConnect: {
        Peer& p = m_peers[e.id];
        if (p.kind == Kind::kFlood) {
          // From a new address each time, the next one after the gap
          // whatever becomes of this one.
          p.address = m_nextFresh++;
          const Group& g = GroupOf(e.id);
          const int64_t next = m_now + Draw(g.gap_min_ms, g.gap_max_ms);
          if (!g.until_s || next < m_start + int64_t(g.until_s) * 1000) Schedule(next, kConnect, e.id);
        }
        p.conn = Open(kAttacker, e.id, p.address);
        break;
      }
      case kSessionStart:
        StartSession();
        break;
      case kServerGreeting:
        Greeted(e.id);
        break;
      case kServerClose: {
        Connection* k = Find(e.id);
        if (!k) break;
        const bool had_closed = k->peer_closed;
        k->peer_closed = true;
        if (!had_closed) PeerLost(e.id);
        break;
      }
      case kServerLogin: {
        Connection* k = Find(e.id);
        if (!k || !k->server_knows) break;
        const uint64_t credentials = k->role != kAttacker                 ? kRightPassword
                                     : GroupOf(k->peer).fresh_passwords ? 1000 + ++m_guesses
                                                                        : 999;
        k->credentials = credentials;
        Apply(m_door.LoginRead(e.id, k->address, credentials, ServerNow()));
        break;
      }
      case kServerNotice:
        ServerSeesGone(e.id);
        break;
      case kGuiAnswer: {
        m_approvedOnce = m_approvedOnce || e.ok;
        Apply(m_door.Answered(e.id, e.credentials, e.ok ? Door::Verdict::kApproved : Door::Verdict::kRefused,
                              ServerNow()));
        Connection* k = Find(e.id);
        if (e.ok && k && k->server_knows) {
          // Registered: a client's socket from now on.
          Apply(m_door.LoggedIn(e.id, ServerNow()));
          ServerLets(e.id);
          Schedule(m_now + kLatencyMs, kServerAnswer, e.id, true);
        }
        break;
      }
      case kServerAnswer:
        Answer(e.id, e.ok);
        break;
      case kPeerStep:
        Step(e.id);
        break;
      case kTick:
        m_tickAt = INT64_MAX;
        Apply(m_door.Tick(ServerNow()));
        break;
    }
  }

  // The attacker's line comes back with a new connection after its gap.
  void Renew(size_t peer, bool at_once = false) {
    m_peers[peer].conn = 0;
    if (m_peers[peer].kind == Kind::kFlood) return;  // its next comes anyway
    const Group& g = GroupOf(peer);
    const int64_t at = m_now + std::max(kCycleMs, at_once ? 0 : Draw(g.gap_min_ms, g.gap_max_ms));
    m_nextOpen = std::max(at, m_nextOpen + kOpenMs);
    Schedule(m_nextOpen, kConnect, peer);
  }

  void Greeted(uint64_t c) {
    Connection* found = Find(c);
    if (!found || found->peer_closed) return;
    Connection& k = *found;
    if (k.role != kAttacker) {
      Schedule(m_now + m_row.user_pause_ms, kPeerStep, c);
      return;
    }
    switch (m_peers[k.peer].kind) {
      case Kind::kHolder:
      case Kind::kFlood:
        break;
      case Kind::kChurner: {
        const Group& g = GroupOf(k.peer);
        Schedule(m_now + Draw(g.hold_min_ms, g.hold_max_ms), kPeerStep, c);
        break;
      }
      case Kind::kReconnector:
        Schedule(m_now + Draw(1000, 5000), kPeerStep, c);
        break;
      case Kind::kCloser: {
        const size_t peer = k.peer;
        Schedule(m_now + kLatencyMs, kServerLogin, c);
        PeerCloses(c);
        Renew(peer, true);
        break;
      }
      case Kind::kGuesser:
        k.logging_in = true;
        Schedule(m_now + kLatencyMs, kServerLogin, c);
        break;
      case Kind::kMixed:
        break;
    }
  }

  void Step(uint64_t c) {
    Connection* found = Find(c);
    if (!found || found->peer_closed) return;
    Connection& k = *found;
    if (k.role != kAttacker) {
      k.logging_in = true;
      Schedule(m_now + kLatencyMs, kServerLogin, c);
      return;
    }
    const size_t peer = k.peer;
    PeerCloses(c);
    Renew(peer, m_peers[peer].kind == Kind::kReconnector);
  }

  // The server closed the connection under the peer.
  void PeerLost(uint64_t c) {
    Connection& k = m_conns[c];
    if (k.role == kAttacker) {
      if (m_peers[k.peer].conn == c) Renew(k.peer);
      return;
    }
    Session& s = m_sessions[k.peer];
    if (s.done < 0 && !s.failed) EndSession(k.peer, true);
  }

  void Answer(uint64_t c, bool ok) {
    Connection* found = Find(c);
    if (!found || found->peer_closed) return;
    Connection& k = *found;
    if (k.role == kAttacker) {
      // A refused guesser comes back with a new connection.
      const size_t peer = k.peer;
      PeerCloses(c);
      Renew(peer, true);
      return;
    }
    const size_t session = k.peer;  // (a new connection moves k)
    Session& s = m_sessions[session];
    if (!ok) {
      EndSession(session, true);
      return;
    }
    if (k.role == kCommand) {
      s.command_answered = m_now;
      Open(kStatus, session, kUserAddress);
      Open(kData, session, kUserAddress);
      return;
    }
    if (++s.answers == 2) EndSession(session, false);
  }

  void StartSession() {
    if (m_row.clock_step_s && !m_sessions.empty()) {
      m_server += int64_t(m_row.clock_step_s) * 1000;
      Apply(m_door.Tick(m_server));
    }
    m_sessions.push_back({m_now});
    Open(kCommand, m_sessions.size() - 1, kUserAddress);
  }

  void EndSession(size_t n, bool failed) {
    Session& s = m_sessions[n];
    s.failed = failed;
    s.done = m_now;
    // The PC keeps its client's sockets; the door no longer sees them.
    if (failed)
      for (uint64_t c : s.conns) PeerCloses(c);
    Schedule(m_row.clock_step_s ? m_now : std::max(s.start + 5000, m_now), kSessionStart, 0);
  }

  void CheckBounds() {
    ASSERT_LE(m_door.Held(), m_door.Cap()) << "the list holds more than its cap at " << m_now;
    for (uint32_t a : m_addresses) {
      ASSERT_LE(m_door.Greeted(a), size_t(SSVR_MAX_PENDING_PER_ADDRESS));
      ASSERT_LE(m_door.Parked(a), size_t(SSVR_MAX_PENDING_PER_ADDRESS));
      ASSERT_LE(m_door.OpenGuesses(a), size_t(SSVR_OPEN_GUESSES_PER_ADDRESS));
    }
    // Every connection on the list, a few per address remembered, the times
    // of its last guesses, and what waits for the GUI's answers.
    // A flood's addresses: those remembered, and those that hold.
    const size_t fresh = m_nextFresh > kFreshAddresses ? 3 * (SSVR_DOOR_ADDRESSES + m_door.Cap()) : 0;
    const size_t bound = 2 * m_door.Cap() + 4 * m_addresses.size() * (SSVR_OPEN_GUESSES_PER_ADDRESS + 2) +
                         2 * m_addresses.size() * SSVR_GUESSES_PER_WINDOW + 2 * SSVR_APPROVED_KEPT + fresh + 64;
    ASSERT_LE(m_door.Footprint(), bound) << "the door's tables at " << m_now;
  }

  void CheckSessions() {
    // The last session may still run when the simulation ends.
    size_t finished = 0, in = 0, within = 0;
    int64_t slowest_login = 0, slowest_session = 0;
    // (b): a login within three refusal delays, the session's other two
    // at once; (a): within 10 s.
    bool users_address = false;
    for (const Group& g : m_row.groups) users_address = users_address || g.users_address;
    const int64_t bound_ms = users_address ? 31000 : 10000;
    const int64_t judged_from = m_start + int64_t(m_row.beyond_until_s) * 1000;
    for (const Session& s : m_sessions) {
      if (s.done < 0) continue;
      if (s.start < judged_from) continue;  // beside a flood beyond the stated rate
      ++finished;
      if (s.failed) continue;
      ++in;
      slowest_login = std::max(slowest_login, s.command_answered - s.start);
      slowest_session = std::max(slowest_session, s.done - s.start);
      within += s.done - s.start <= bound_ms ? 1 : 0;
    }
    std::printf("%-58s %3zu of %3zu sessions in, slowest login %5.2f s, session %5.2f s\n", m_row.what.c_str(), in,
                finished,
                double(slowest_login) / 1000, double(slowest_session) / 1000);
    ASSERT_GE(finished, size_t((m_row.seconds - m_row.beyond_until_s) / 70))
        << "too few of the user's sessions ended";
    EXPECT_EQ(finished, in) << "sessions refused or closed";
    EXPECT_EQ(in, within) << "sessions slower than " << bound_ms / 1000 << " s (the slowest " << slowest_session
                          << " ms)";
  }

  // Every window of 10 s that starts at one of an address's guesses (the
  // fullest windows start at one).
  void CheckGuesses() {
    const int64_t window_ms = int64_t(SSVR_GUESS_WINDOW_SECONDS) * 1000;
    size_t over = 0, fullest = 0;
    uint32_t fullest_address = 0;
    Ask fullest_from{};
    for (const auto& entry : m_asked) {
      std::vector<Ask> guesses;
      for (const Ask& a : entry.second)
        if (a.guess) guesses.push_back(a);
      size_t most = 0;
      for (size_t i = 0; i < guesses.size(); ++i) {
        size_t n = 0;
        while (i + n < guesses.size() && guesses[i + n].at < guesses[i].at + window_ms) ++n;
        most = std::max(most, n);
        if (n > fullest) fullest = n, fullest_address = entry.first, fullest_from = guesses[i];
      }
      over += most > SSVR_GUESSES_PER_WINDOW ? 1 : 0;
    }
    EXPECT_EQ(0u, over) << "addresses with more than " << SSVR_GUESSES_PER_WINDOW << " guesses to the GUI in "
                        << SSVR_GUESS_WINDOW_SECONDS << " s; the fullest: address " << fullest_address << ", "
                        << fullest << " from " << fullest_from.at << " ms, " << fullest_from.record
                        << " refusals on record then";
  }

  struct Ask {
    int64_t at;
    bool guess;
    unsigned record;  // the address's refusals on record then
  };

  const Row m_row;
  std::mt19937 m_random;
  Door m_door;
  int64_t m_now = 1000000000;
  int64_t m_server = m_now;
  int64_t m_start = 0;
  uint32_t m_nextFresh = kFreshAddresses;
  int64_t m_tickAt = INT64_MAX;
  int64_t m_nextOpen = 0;
  uint64_t m_order = 0, m_guesses = 0;
  bool m_approvedOnce = false;
  std::priority_queue<Event, std::vector<Event>, std::greater<Event>> m_events;
  std::vector<Peer> m_peers;
  std::set<uint32_t> m_addresses;  // the attacker's and the user's
  std::vector<Connection> m_conns = std::vector<Connection>(1);  // by number (none is 0)
  std::map<uint32_t, std::set<uint64_t>> m_hungUp;  // closed by their peers, not yet seen by the server
  std::vector<Session> m_sessions;
  std::map<uint32_t, std::vector<Ask>> m_asked;
};

// Runs rows of the attacker family; failures name the row.
void RunRows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Simulation(row, 1).Run();
  }
}

// Per group: kind, addresses, per address, on the user's address, hold,
// gap, fresh passwords (for a flood: from, until). Per row: the user's
// pause, seconds, descriptors (approved before, sessions judged from).
const size_t kAll = SSVR_MAX_PENDING;

TEST(DoorPolicyTest, HoldsItsGuaranteesAgainstTheAttackerFamily) {
  RunRows({
      // Other addresses than the user's.
      {"holders, 1 address at its share", {{Kind::kHolder, 1, 20, false, 0, 0, 0, 10, false}}, 0, 600, kAll},
      {"holders, 250 addresses x 1", {{Kind::kHolder, 250, 1, false, 0, 0, 0, 150, false}}, 150, 120, kAll},
      {"holders, 250 addresses x 16", {{Kind::kHolder, 250, 16, false, 0, 0, 500, 3000, false}}, 0, 120, kAll},
      {"holders, 250 x 16, 40 descriptors left", {{Kind::kHolder, 250, 16, false, 0, 0, 500, 3000, false}}, 150, 120,
       40},
      {"churners 0-0.2 s, 200 addresses x 1", {{Kind::kChurner, 200, 1, false, 0, 200, 0, 0, false}}, 150, 120, kAll},
      {"churners 0-0.05 s, 250 addresses x 1", {{Kind::kChurner, 250, 1, false, 0, 50, 0, 0, false}}, 150, 120, kAll},
      {"churners 0-0.2 s, 250 addresses x 4", {{Kind::kChurner, 250, 4, false, 0, 200, 0, 150, false}}, 0, 120, kAll},
      {"churners 0-0.2 s, 10 addresses x 16", {{Kind::kChurner, 10, 16, false, 0, 200, 0, 0, false}}, 150, 120, kAll},
  });
}

TEST(DoorPolicyTest, HoldsItsGuaranteesAgainstClosersGuessersAndReconnectors) {
  RunRows({
      {"closers, 100 addresses x 2", {{Kind::kCloser, 100, 2, false, 0, 0, 0, 0, false}}, 150, 120, kAll},
      {"guessers, 250 addresses x 16, new passwords", {{Kind::kGuesser, 250, 16, false, 0, 0, 0, 0, true}}, 0, 120,
       kAll},
      {"guessers, 1 address x 16", {{Kind::kGuesser, 1, 16, false, 0, 0, 0, 0, false}}, 150, 600, kAll},
      {"reconnectors, 250 addresses x 4", {{Kind::kReconnector, 250, 4, false, 0, 0, 0, 0, false}}, 150, 120, kAll},
      {"a mix, 250 addresses x 8", {{Kind::kMixed, 250, 8, false, 0, 200, 100, 1000, true}}, 150, 120, kAll},
  });
}

TEST(DoorPolicyTest, HoldsItsGuaranteesAgainstFloodsOfFreshAddresses) {
  RunRows({
      // Fresh addresses, each connection from a new one held until closed:
      // the PC takes 0.2 s from its greeting to its login.
      {"a flood of 300 fresh addresses a second", {{Kind::kFlood, 0, 3, false, 0, 0, 10, 10, false}}, 200, 60, kAll},
      {"a flood of 500 fresh addresses a second", {{Kind::kFlood, 0, 5, false, 0, 0, 10, 10, false}}, 200, 60, kAll},
      // Beyond the stated rate no session gets in; once the flood is over,
      // or within the rate again, the user's address has no past to pay for.
      {"a flood of 1000 a second for 30 s", {{Kind::kFlood, 0, 10, false, 0, 0, 10, 10, false, 0, 30}}, 200, 90, kAll,
       false, 30},
      {"a flood of 250 a second for 30 s, then of 150, the PC's pause 0.5 s",
       {{Kind::kFlood, 0, 5, false, 0, 0, 20, 20, false, 0, 30}, {Kind::kFlood, 0, 3, false, 0, 0, 20, 20, false, 30}},
       500,
       120,
       kAll,
       false,
       30},
      {"a flood of 1000 a second, the user approved before",
       {{Kind::kFlood, 0, 10, false, 0, 0, 10, 10, false}},
       200,
       60,
       kAll,
       true},
  });
}

TEST(DoorPolicyTest, HoldsItsGuaranteesAgainstHoldersAndClosersOnTheUsersAddress) {
  RunRows({
      // The user's own address (an office behind one NAT), 16 at most.
      {"holders x 16 on the user's address", {{Kind::kHolder, 1, 16, true, 0, 0, 0, 0, false}}, 150, 600, kAll},
      {"churners 0-0.2 s x 16 on the user's address", {{Kind::kChurner, 1, 16, true, 0, 200, 0, 0, false}}, 150, 300,
       kAll},
      {"closers x 2 on the user's address", {{Kind::kCloser, 1, 2, true, 0, 0, 0, 0, false}}, 150, 600, kAll},
      {"closers x 16 on the user's address", {{Kind::kCloser, 1, 16, true, 0, 0, 0, 0, true}}, 0, 300, kAll},
  });
}

TEST(DoorPolicyTest, HoldsItsGuaranteesAgainstGuessersAndMixesOnTheUsersAddress) {
  RunRows({
      {"guessers x 16 on the user's address", {{Kind::kGuesser, 1, 16, true, 0, 0, 0, 0, false}}, 0, 600, kAll},
      {"guessers x 16, new passwords, on the user's address",
       {{Kind::kGuesser, 1, 16, true, 0, 0, 0, 0, true}},
       150,
       600,
       kAll},
      {"reconnectors x 16 on the user's address", {{Kind::kReconnector, 1, 16, true, 0, 0, 0, 0, false}}, 150, 600,
       kAll},
      {"a mix x 16 on the user's address", {{Kind::kMixed, 1, 16, true, 0, 200, 0, 150, true}}, 150, 600, kAll},
      {"a mix x 16 on the user's address, 40 descriptors", {{Kind::kMixed, 1, 16, true, 0, 200, 0, 150, true}}, 150,
       600, 40},
  });
}

std::vector<Row> FullListRows();

// The server's clock moved 5 s at each of the user's sessions and standing
// still between the moves, as the tests that drive the server move it: the
// usages stand still with it, and every socket greeted between two moves is
// as old as the next.
TEST(DoorPolicyTest, HoldsItsGuaranteesOnAClockMovedInSteps) {
  std::vector<Row> rows = {
      {"churners 0-0.15 s, 200 addresses x 1", {{Kind::kChurner, 200, 1, false, 0, 150, 0, 0, false}}, 150, 120, kAll},
      {"churners 0-0.05 s, 250 addresses x 1", {{Kind::kChurner, 250, 1, false, 0, 50, 0, 0, false}}, 150, 120, kAll},
      {"holders, 250 addresses x 1", {{Kind::kHolder, 250, 1, false, 0, 0, 0, 150, false}}, 150, 120, kAll},
      {"churners 0-0.2 s, 250 addresses x 4", {{Kind::kChurner, 250, 4, false, 0, 200, 0, 150, false}}, 0, 120, kAll},
      {"a mix, 250 addresses x 8", {{Kind::kMixed, 250, 8, false, 0, 200, 100, 1000, true}}, 150, 120, kAll},
  };
  for (const Row& full : FullListRows()) rows.push_back(full);
  for (Row& row : rows) row.clock_step_s = 5;
  RunRows(rows);
}

// The list over-subscribed by other addresses while an attacker holds on
// the user's: what sets the user's address apart is the GUI's approval of
// its password before.
std::vector<Row> FullListRows() {
  const Group others = {Kind::kHolder, 200, 1, false, 0, 0, 0, 0, false};
  const Row one = {"a holder on the user's address, 200 addresses holding",
                   {{Kind::kHolder, 1, 1, true, 0, 0, 0, 0, false}, others},
                   150,
                   120,
                   SSVR_MAX_PENDING,
                   true};
  Row sixteen = one;
  sixteen.what = "16 holders on the user's address, 200 addresses holding";
  sixteen.groups[0].per_address = 16;
  return {one, sixteen};
}

uint32_t SeedFromEnvironment() {
  if (const char* s = std::getenv("OXA_DOOR_SEED")) return uint32_t(std::strtoul(s, nullptr, 0));
  return std::random_device()();
}

// One row drawn at random: the attacker's kind, its addresses (1 to 250),
// its connections on each, on the user's address (16 at most) or not.
TEST(DoorPolicyTest, HoldsItsGuaranteesAgainstARandomAttacker) {
  const uint32_t seed = SeedFromEnvironment();
  SCOPED_TRACE("seed " + std::to_string(seed) + " (OXA_DOOR_SEED=" + std::to_string(seed) + " replays it)");
  std::mt19937 random(seed);
  auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  Group g{};
  g.kind = Kind(draw(0, int(Kind::kMixed)));
  g.users_address = draw(0, 1) == 1;
  g.addresses = g.users_address ? 1 : draw(1, 250);
  g.per_address = draw(1, 16);
  g.hold_min_ms = 0;
  g.hold_max_ms = draw(0, 200);
  g.gap_min_ms = 0;
  g.gap_max_ms = draw(0, 150);
  g.fresh_passwords = draw(0, 1) == 1;
  Row row{"a random attacker", {g}, draw(0, 150), 300, size_t(draw(40, 200))};
  std::printf("seed %u: kind %d, %d addresses x %d%s, holds up to %d ms, gaps up to %d ms, %zu descriptors\n", seed,
              int(g.kind), g.addresses, g.per_address, g.users_address ? " on the user's address" : "",
              g.hold_max_ms, g.gap_max_ms, row.descriptors);
  Simulation(row, seed).Run();
}

// An adversary that searches: mixes of the attackers drawn from a seed, on
// the user's address and on others at once, their counts and times drawn,
// now and then a flood of fresh addresses; each mix held to (a)-(d) as the
// table's rows are. The full list's mixes are always among them.
std::string Describe(const Row& row) {
  static const char* const kKinds[] = {"holders", "churners", "closers", "guessers", "reconnectors", "a mix", "a flood"};
  std::string d;
  for (const Group& g : row.groups) {
    char line[200];
    if (g.kind == Kind::kFlood)
      std::snprintf(line, sizeof(line), "%s%s of %d lines, one every %d ms each", d.empty() ? "" : "; ",
                    kKinds[int(g.kind)], g.per_address, g.gap_min_ms);
    else
      std::snprintf(line, sizeof(line), "%s%s, %d x %d%s, holds up to %d ms, gaps up to %d ms%s", d.empty() ? "" : "; ",
                    kKinds[int(g.kind)], g.addresses, g.per_address, g.users_address ? " on the user's address" : "",
                    g.hold_max_ms, g.gap_max_ms, g.fresh_passwords ? ", new passwords" : "");
    d += line;
  }
  char tail[160];
  std::snprintf(tail, sizeof(tail), "; the PC's pause %d ms, %zu descriptors%s%s%s", row.user_pause_ms,
                row.descriptors, row.approved_before ? ", the user approved before" : "",
                row.beyond_until_s ? ", the flood beyond the stated rate" : "",
                row.clock_step_s ? ", the clock moved in steps" : "");
  return d + tail;
}

Row DrawMix(std::mt19937& random) {
  auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  Row row{"", {}, draw(0, 200), 120, size_t(draw(40, 200))};
  row.approved_before = draw(0, 1) == 1;
  const bool on_user = draw(0, 1) == 1;
  const bool flood = draw(0, 3) == 0;
  const bool on_others = !on_user || draw(0, 1) == 1;
  if (on_user) {
    Group g{Kind(draw(0, int(Kind::kMixed))), 1, draw(1, 16), true, 0, draw(0, 2000), 0, draw(0, 1000),
            draw(0, 1) == 1};
    row.groups.push_back(g);
  }
  const size_t cap = std::min<size_t>(row.descriptors, SSVR_MAX_PENDING);
  const size_t reserve = std::min<size_t>(SSVR_MAX_PENDING_PER_ADDRESS, cap / 2);
  if (flood) {
    // 50 to 1200 a second, for 30 s.
    const int rate = draw(50, 1200);
    const int lines = rate / 200 + 1;
    const int gap = std::max(1, 1000 * lines / rate);
    row.groups.push_back({Kind::kFlood, 0, lines, false, 0, 0, gap, gap, false, 0, 30});
    // (b) beside a list others fill holds for a user approved before.
    if (on_user) row.approved_before = true;
    if (1000.0 * lines / gap > 0.9 * StatedFloodRate(row.descriptors, row.user_pause_ms)) row.beyond_until_s = 30;
  } else if (on_others) {
    Group g{Kind(draw(0, int(Kind::kMixed))), draw(1, 250), draw(1, 16), false, 0, draw(0, 2000), 0, draw(0, 1000),
            draw(0, 1) == 1};
    // Before the GUI ever approved it, the user's address is one more on
    // the list: (b) holds for it while the others leave it its share.
    const int room = int(cap - reserve) - int(SSVR_MAX_PENDING_PER_ADDRESS);
    if (on_user && !row.approved_before) g.addresses = std::max(1, std::min(g.addresses, room / g.per_address));
    if (on_user && !row.approved_before && room < g.per_address) g.per_address = std::max(0, room);
    if (g.per_address > 0) row.groups.push_back(g);
  }
  // A stepped clock moves only as the user's sessions start: a login on the
  // user's address that waits for its turn would wait for a move that never
  // comes.
  if (!on_user && draw(0, 1) == 1) row.clock_step_s = 5;
  return row;
}

TEST(DoorPolicyTest, HoldsItsGuaranteesAgainstASearchOfMixes) {
  const uint32_t seed = SeedFromEnvironment();
  SCOPED_TRACE("seed " + std::to_string(seed) + " (OXA_DOOR_SEED=" + std::to_string(seed) + " replays it)");
  std::printf("seed %u\n", seed);
  std::mt19937 random(seed);
  std::vector<Row> rows = FullListRows();
  for (int i = 0; i < 8; ++i) rows.push_back(DrawMix(random));
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string what = Describe(rows[i]);
    SCOPED_TRACE(what);
    std::printf("mix %zu: %s\n", i + 1, what.c_str());
    Simulation(rows[i], seed + uint32_t(i)).Run();
  }
}

// An address at its share, the login of its newest socket at the GUI, and
// a newcomer of it parked: the GUI's refusal (the address's first: answered
// at once) makes the refused socket give way to the newcomer. The door
// dropped that socket and then read and erased it again.
TEST(DoorPolicyTest, ARefusedSocketGivesWayToItsRoomOnce) {
  Door door;
  const uint32_t address = 50;
  const int64_t now = 1000000;
  const Door::Conn guess = SSVR_MAX_PENDING_PER_ADDRESS, newcomer = guess + 1;
  for (Door::Conn c = 1; c <= guess; ++c) ASSERT_EQ(Act::kGreet, door.Accepted(c, address, now).at(0).act);
  ASSERT_EQ(Act::kAskGui, door.LoginRead(guess, address, 999, now).at(0).act);
  ASSERT_EQ(Act::kPark, door.Accepted(newcomer, address, now + 1).at(0).act);
  const Door::Decisions d = door.Answered(guess, 999, Door::Verdict::kRefused, now + 20);
  ASSERT_EQ(3u, d.size());
  EXPECT_TRUE(d[0].act == Act::kAnswer && d[0].conn == guess);
  EXPECT_TRUE(d[1].act == Act::kClose && d[1].conn == guess && d[1].why == Door::Why::kOwnAddress);
  EXPECT_TRUE(d[2].act == Act::kGreet && d[2].conn == newcomer);
  EXPECT_FALSE(door.Known(guess));
  EXPECT_EQ(size_t(SSVR_MAX_PENDING_PER_ADDRESS), door.Greeted(address));
  EXPECT_EQ(0u, door.Parked(address));
}

// Two logins of one connection at the GUI, a wrong password and then the
// right one, answered out of order (the first answer lost across a restart
// of the GUI): the approval is the right password's. It was taken for the
// connection's oldest login at the GUI: the wrong password's.
TEST(DoorPolicyTest, AnApprovalCountsForTheCredentialsTheGuiJudged) {
  Door door;
  const uint32_t address = 60;
  const uint64_t wrong = 5, right = 7;
  door.Accepted(1, address, 0);
  ASSERT_EQ(Act::kAskGui, door.LoginRead(1, address, wrong, 10).at(0).act);
  ASSERT_EQ(Act::kAskGui, door.LoginRead(1, address, right, 20).at(0).act);
  door.Answered(1, right, Door::Verdict::kApproved, 30);
  EXPECT_TRUE(door.IsApproved(right));
  EXPECT_FALSE(door.IsApproved(wrong));
  EXPECT_TRUE(door.ApprovedAddress(address));
  // The wrong password from another address is the guess it is.
  door.Accepted(2, 61, 40);
  door.LoginRead(2, 61, wrong, 40);
  EXPECT_EQ(1u, door.OpenGuesses(61));
}

// A password the GUI approved, and then the account changed: twelve logins
// of the old password sent at once from a fresh address. When the server
// heard of the change they are guesses at once; when it did not (the GUI's
// own page, the web tool), one goes to the GUI, and once it is refused the
// others are guesses. Either way no more of them reach the GUI within 10 s
// than of a password never right. (All twelve went at once: approved
// credentials waited for no turn until their refusal came back.)
TEST(DoorPolicyTest, AnOldPasswordSkipsNoTurnsAfterTheAccountChanged) {
  struct Case {
    const char* what;
    bool heard;
    size_t at_once;
  } cases[] = {{"the server heard of the change", true, SSVR_GUESSES_PER_WINDOW}, {"it did not", false, 1}};
  const uint64_t old_password = 7;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Door door;
    int64_t now = 1000000;
    door.Accepted(1, 1, now);
    door.LoginRead(1, 1, old_password, now);
    door.Answered(1, old_password, Door::Verdict::kApproved, now + 20);
    door.LoggedIn(1, now + 20);
    ASSERT_TRUE(door.IsApproved(old_password));
    if (k.heard) door.AccountChanged();
    now += 1000;
    const int64_t first = now;
    std::vector<Door::Conn> asked;
    auto note = [&](const Door::Decisions& d) {
      for (const Door::Decision& x : d)
        if (x.act == Act::kAskGui) asked.push_back(x.conn);
    };
    for (Door::Conn c = 10; c < 22; ++c) {
      door.Accepted(c, 2, now);
      note(door.LoginRead(c, 2, old_password, now));
    }
    EXPECT_EQ(k.at_once, asked.size()) << "logins at the GUI at once";
    // The GUI refuses each 20 ms after it is asked; the clock runs on.
    size_t answered = 0;
    for (now += 20; now < first + int64_t(SSVR_GUESS_WINDOW_SECONDS) * 1000; now += 20) {
      for (; answered < asked.size(); ++answered) note(door.Answered(asked[answered], old_password, Door::Verdict::kRefused, now));
      if (door.NextDeadlineMs() <= now) note(door.Tick(now));
    }
    EXPECT_EQ(size_t(SSVR_GUESSES_PER_WINDOW), asked.size()) << "logins at the GUI within 10 s";
    EXPECT_FALSE(door.IsApproved(old_password));
  }
}

}  // namespace
