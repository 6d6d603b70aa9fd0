// Who gets in at the utility server's door, and when: the pending list of
// connections that have not logged in, the rooms where newcomers of an
// address over its share wait, who gives way when the list is full, the
// turns of an address's logins at the GUI, the delays of refusals and the
// descriptor budget. One policy, with no sockets and no threads: events in
// (a connection accepted from an address, closed or logged in, a login read,
// the GUI's answer, an account change, the clock), decisions out (greet,
// park, close, ask the GUI, answer the refusal now); the transport and the
// login carry them out. Not locked: its owner (the transport) calls it under
// its own lock.
//
// The budget:
//   - the list holds at most Cap() connections, greeted or parked: 128, or
//     fewer when the descriptors left to it (those the process had at the
//     start, less a reserve of 24 and three per client) are fewer, but 4;
//   - of those, the last 20 (SSVR_MAX_PENDING_PER_ADDRESS, at most half the
//     cap) are kept for the addresses one of whose logins the GUI approved
//     (the last 16 such addresses): the others hold at most the cap less
//     what of those places the approved ones do not hold;
//   - an address has at most 20 greeted (SSVR_MAX_PENDING_PER_ADDRESS), and
//     as many more parked in its room, ungreeted;
//   - a greeted connection logs in within 60 s (SSVR_LOGIN_SECONDS), a
//     parked one is greeted within 60 s, or it is closed;
//   - an address has at most 8 guesses open (SSVR_OPEN_GUESSES_PER_ADDRESS):
//     logins at the GUI, and refusals not answered yet; its n-th refusal
//     within 10 min is answered 0, 1, 2, 4, 8, then 10 s late;
//   - an address hands at most 8 guesses to the GUI in any 10 s
//     (SSVR_GUESSES_PER_WINDOW in SSVR_GUESS_WINDOW_SECONDS): the times of
//     its last 8 are kept;
//   - an address's usage of the list: its holding averaged over the last
//     30 s (SSVR_USAGE_SECONDS), cleared when the GUI approves one of its
//     logins; a socket that makes way for a newcomer of an address the
//     door does not know leaves nothing in it;
//   - 16 approved credentials (salted digests) are kept; a login of them
//     goes to the GUI while no other of them is there without its verdict,
//     or after 10 s;
//   - 4096 addresses are kept besides those that hold connections or
//     guesses; a flood of new ones is forgotten as it comes.
//
// The guarantees, against any mix of attackers (holders, churners,
// closers, guessers, keep-alive senders, reconnectors, floods of fresh
// addresses):
//   (a) A right login from an address that no attacker uses is greeted at
//       once and handed to the GUI at once, whatever up to 250 other
//       addresses do, each holding up to its share: when the list is full a
//       newcomer takes the place of a socket of the address that has used
//       the list the most, among those that hold more than its own address
//       (or as many) and have used it 1.25 times as much. A PC that logs in
//       holds little and briefly, and its logins clear its usage, so the
//       attackers' newcomers never pick its sockets; neither their sockets'
//       ages nor their addresses' numbers nor their activity choose who
//       goes. Beside a flood of addresses the door does not know (fresh
//       ones, or ones it forgot: it keeps those that used the list 0.01 or
//       more) coming at R a second, each held until closed, the sockets
//       have used the list as little as the PC's and go in the order they
//       came: each keeps its place (cap - 20) / R s at least, so the whole
//       sessions of a PC that logs in t s after its greeting get in while
//       R <= (cap - 20) / t: 540 a second for t = 0.2 s at the full cap.
//       Beyond that rate its first login may not get in while the flood
//       lasts; its tries leave its address no past (a socket that makes way
//       for an address the door does not know costs nothing), so it gets in
//       as soon as the rate is within the bound again, or the flood is
//       over. Once a login of its address is approved, its session's status
//       and data connections, and its later sessions, take places of the
//       reserve: they get in whatever the rate. It is answered as soon as
//       the GUI answers: within 10 s.
//   (b) With an attacker of at most 16 connections on the user's own
//       address, the address holds at most 16 + the PC's 3 greeted, under
//       its share of 20: none of its sockets gives way to its own
//       newcomers (while the list's cap is at least that share), so the
//       user's are greeted at once and kept until their login. A login
//       waits for its address's turn behind at most 16 others, 8 going
//       every 10 s (the window, or the 8 turns held a refusal delay each):
//       answered within 30 s; one that repeats credentials the GUI approved
//       is no guess and waits for no turn (the session's status and data
//       logins, the later sessions): answered at once. A whole PC session
//       completes, every try. Other addresses that over-subscribe the list
//       besides (200 holding one connection each) do not shut the user's
//       address out once the GUI has approved a login from it since the
//       server started: those 19 fit the reserve, which the others cannot
//       take. Until then its connections are one address's among the rest,
//       which no policy can tell from its attacker's: while the others
//       over-subscribe the list, its first login may wait for the attack to
//       end. Several approved addresses each with such an attacker share
//       the reserve's 20 places.
//   (c) An address gets at most 8 guesses to the GUI in any 10 s, from any
//       record: a guess goes only while fewer than 8 of the address's went
//       in the last 10 s and one of its 8 turns is free (with five refusals
//       on its record each is answered 10 s late, its turn held meanwhile).
//       A connection that leaves gives its turn back only when its answer
//       was due, and a login whose connection is gone leaves its queue.
//       Credentials the GUI approved are no guess and count for neither,
//       but go one login at a time until the GUI's verdict on it is in (or
//       10 s passed), and a refused one counts as the guess it was. An
//       answer counts for the credentials the GUI judged, in whatever order
//       the answers come. After a change of the account the server hears
//       of (the PC utility's, the defaults loaded, a backup restored) an old
//       password is a guess at once; after one it does not hear of (the
//       GUI's own page, the web tool) it gets one try at a time beyond the
//       address's 8 until its first refusal, and is a guess from then on.
//   (d) What the door holds stays within the budget above: the list within
//       the descriptors, one waiting login per connection, at most 8 open
//       guesses and the times of 8 per address, 16 approved credentials and
//       addresses, 4096 addresses remembered besides those that hold
//       connections or guesses (open, or handed to the GUI in the last 10 s).
#pragma once

#include "stream_server/libssvr.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <vector>

enum : unsigned {
  SSVR_OPEN_GUESSES_PER_ADDRESS = 8,
  SSVR_GUESSES_PER_WINDOW = 8,
  SSVR_GUESS_WINDOW_SECONDS = 10,
  SSVR_USAGE_SECONDS = 30,
  SSVR_APPROVED_KEPT = 16,
  SSVR_DOOR_ADDRESSES = 4096,
  SSVR_REFUSAL_MEMORY_SECONDS = 600,
  SSVR_LONGEST_REFUSAL_DELAY = 10,
  SSVR_GUI_ANSWER_SECONDS = 60,  // a login the GUI has not answered by then gives its turn back
};

class Ssvr_Door {
 public:
  // A connection, by the transport's serial: numbered in the order they came.
  using Conn = uint64_t;

  enum class Act : uint8_t {
    kGreet,   // greet it: it joins the pending list
    kPark,    // keep it, ungreeted, in its address's room
    kClose,   // close it: refused at the door, given way, or out of time
    kAskGui,  // hand its login to the GUI
    kAnswer,  // send the refusal of its login now
    kForget,  // its waiting login, or the refusal due to it, went with it
  };
  enum class Why : uint8_t {
    kNone,
    kListFull,          // the list is full and no socket gives way to it
    kRoomFull,          // its address holds its share and its room is full
    kOwnAddress,        // it gives way to a newcomer of its own address
    kOtherAddress,      // it gives way to another address's newcomer
    kOutOfDescriptors,  // it gives way to the connections in the kernel
    kLoginTime,         // not logged in (or not greeted) within its time
  };
  struct Decision {
    Act act;
    Conn conn;
    Why why;
    uint32_t address;   // the connection's
    uint32_t newcomer;  // the address it gave way to (kOtherAddress, kOwnAddress)
    size_t held;        // what its address held then
  };
  using Decisions = std::vector<Decision>;

  enum class Verdict : uint8_t { kApproved, kRefused, kNotReady };

  // An address's refusals within the memory, and when the last came (s).
  struct Refusals {
    unsigned count;
    int64_t last;
  };

  Ssvr_Door();

  // A connection accepted from `address`: greet, park or close it (and
  // maybe close another that gives way).
  Decisions Accepted(Conn c, uint32_t address, int64_t now_ms);
  // The connection is gone: its peer left, it was dropped, or its greeting
  // failed. Its place may go to a newcomer waiting in its address's room.
  Decisions Closed(Conn c, int64_t now_ms);
  // It left the list as a client's socket: its place goes as above; its
  // logins still at the GUI are kept.
  Decisions LoggedIn(Conn c, int64_t now_ms);
  // A login read on the connection (on the list or a client's command
  // socket) from `address`, with the salted digest of its credentials: to
  // the GUI at once, or it waits for its address's turn.
  Decisions LoginRead(Conn c, uint32_t address, uint64_t credentials, int64_t now_ms);
  // The GUI's answer to a login of the connection, with the digest of the
  // credentials the GUI judged (its login with those credentials is the one
  // answered), also when the connection is gone: a refusal counts against
  // its address all the same. A refusal is answered now (kAnswer) or when
  // its delay is over.
  Decisions Answered(Conn c, uint64_t credentials, Verdict verdict, int64_t now_ms);
  // The account changed (the server heard of it): no credentials are taken
  // for approved any more; the logins that waited as such are looked at
  // again by the next Tick.
  void AccountChanged();
  // What is due by now: refusals, logins whose turn came, newcomers whose
  // turn in the room came, connections out of time.
  Decisions Tick(int64_t now_ms);
  // The process ran out of descriptors: the list holds at most what is left
  // (`descriptors`), and a socket of the address that holds the most gives
  // way.
  Decisions OutOfDescriptors(size_t descriptors, int64_t now_ms);

  // Descriptors the list and the clients may take; the clients, three each.
  void SetDescriptors(size_t descriptors) { m_descriptors = descriptors; }
  void SetClients(size_t clients) { m_clients = clients; }
  // When Tick next has something to do (ms), or INT64_MAX.
  int64_t NextDeadlineMs() const;

  // The record of refusals, kept by the login across restarts.
  void LoadRefusals(const std::map<uint32_t, Refusals>& record);
  const std::map<uint32_t, Refusals>& RefusalRecord() const { return m_refusals; }

  // Views.
  size_t Cap() const;
  // Places of the list kept for the addresses the GUI approved a login from.
  size_t Reserve() const;
  size_t Held() const { return m_greeted + m_parked; }
  size_t Greeted(uint32_t address) const;
  size_t Parked(uint32_t address) const;
  size_t OpenGuesses(uint32_t address) const;
  bool Known(Conn c) const { return m_conns.count(c) != 0; }
  // Credentials taken for approved: their logins are no guesses.
  bool IsApproved(uint64_t credentials) const;
  // An address one of whose logins the GUI approved (the last 16 kept).
  bool ApprovedAddress(uint32_t address) const;
  // Entries of the door's tables, for the bound on its memory.
  size_t Footprint() const;

 private:
  struct Connection {
    uint32_t address = 0;
    bool listed = false;  // on the list (greeted or parked)
    bool parked = false;
    int64_t since_ms = 0;  // accepted (parked) or greeted
    bool refused = false;  // a login of it was refused
    bool held = false;     // a login waits for its address's turn
    unsigned at_gui = 0;   // its logins at the GUI
    unsigned due = 0;      // its refusals not yet answered
    uint64_t credentials = 0;  // of its waiting login
  };
  // A guess of an address that holds a turn: at the GUI until answered (or
  // for the GUI's time), then, refused, until its answer is due.
  struct Open {
    Conn conn;
    int64_t until_ms;
    bool at_gui;
    bool counted;  // a guess (not credentials the GUI approved)
    uint64_t credentials;
    int64_t asked_ms;  // when it went to the GUI
  };
  struct Address {
    size_t greeted = 0, parked = 0;
    std::set<Conn> listed;
    // (Vectors: they take no memory while empty, as they are for most of a
    // flood's addresses, and hold a few entries at most.)
    std::vector<Conn> room;  // parked, in the order they came
    std::vector<Conn> held;  // logins waiting for a turn, in the order they came
    std::vector<Open> open;
    std::vector<int64_t> sent;  // when its last guesses went to the GUI (ms), oldest first
    // Its usage at time t: keyed + key * exp(-(t - epoch) / usage time)
    // while it holds `keyed` (the key is rewritten when its holding changes).
    // Between addresses that hold as many, the keys order the usages.
    size_t keyed = 0;
    double key = 0;
    int64_t retry_ms = INT64_MAX;  // when a socket may give way to its room
  };
  using Ranking = std::set<std::pair<double, uint32_t>>;  // by key

  void Ask(Conn c, Connection& k, Address& a, bool counted, uint64_t credentials, int64_t now_ms, Decisions& out);
  bool MayGuess(uint32_t address, Address& a, int64_t now_ms);
  // Whether a login of these approved credentials is at the GUI, its
  // verdict not in, within SSVR_GUESS_WINDOW_SECONDS (*until_ms: till when).
  bool Unconfirmed(uint64_t credentials, int64_t now_ms, int64_t* until_ms) const;
  // Hands the address's waiting logins to the GUI as far as they may go.
  void RunHeld(uint32_t address, Address& a, int64_t now_ms, Decisions& out);
  // Every address with a waiting login looks again at the next Tick.
  void WakeHeld();
  size_t Holding(const Address& a) const { return a.greeted + a.parked; }
  double Usage(const Address& a, int64_t now_ms) const;
  // The address's holding changed (or its usage is set anew).
  void Rekey(uint32_t address, Address& a, double usage, int64_t now_ms);
  void Rebase(int64_t now_ms);
  size_t Counted(const Address& a) const;
  bool UnderWay(const Connection& k) const { return k.held || k.at_gui > 0; }
  size_t ApprovedHeld() const;
  // Whether a newcomer of the address finds a place on the list.
  bool HasPlace(uint32_t address) const;
  // Takes the connection off the list (and out of its address's queue).
  void Unlist(Conn c, Connection& k, Address& a, int64_t now_ms);
  // Closes a connection on the list as the door's decision; `forgiven`: the
  // time it held leaves its address's usage.
  void Evict(Conn c, Why why, uint32_t newcomer, int64_t now_ms, Decisions& out, bool forgiven = false);
  void Drop(Conn c, Decisions& out);
  Conn OwnVictim(Address& a, int64_t now_ms, int64_t* retry_ms);
  Conn OtherVictim(const uint32_t* newcomer, int64_t now_ms, bool approved_too = false);
  Conn VictimOf(const Address& b) const;
  void Greet(Conn c, Connection& k, Address& a, int64_t now_ms, Decisions& out);
  void AdmitRoom(uint32_t address, int64_t now_ms, Decisions& out);
  // Forgets idle addresses (once a second, or `now`).
  void Prune(int64_t now_ms, bool now = false);
  Address& At(uint32_t address) { return m_addresses[address]; }
  void AddOpen(uint32_t address, Address& a, const Open& o);
  std::vector<Open>::iterator EraseOpen(uint32_t address, Address& a, std::vector<Open>::iterator o);
  void SetSince(Conn c, Connection& k, int64_t since_ms);

  std::map<Conn, Connection> m_conns;
  std::map<uint32_t, Address> m_addresses;
  // The addresses that hold connections, by holding, each ranked by key.
  std::map<size_t, Ranking> m_ranks;
  int64_t m_epoch = 0;
  int64_t m_pruned = 0;
  // What Tick looks at: the listed connections by the end of their time,
  // the open guesses by theirs, the addresses whose logins wait for their
  // oldest guess to leave the window, the addresses whose logins or
  // newcomers may have a turn or a place now, and the rooms waiting for a
  // socket's time.
  std::set<std::pair<int64_t, Conn>> m_windows;
  std::multiset<std::pair<int64_t, uint32_t>> m_untils;
  std::set<std::pair<int64_t, uint32_t>> m_sentUntils;
  std::set<uint32_t> m_waiting;
  std::set<std::pair<int64_t, uint32_t>> m_retries;
  std::multimap<Conn, uint32_t> m_atGui;  // connections with logins at the GUI, to their addresses
  std::map<uint32_t, Refusals> m_refusals;
  std::deque<uint64_t> m_approved;  // newest last
  std::deque<uint32_t> m_approvedAddresses;  // newest last
  // Logins of approved credentials at the GUI whose verdict is not in: the
  // next of those credentials waits till then (by credentials, until when).
  std::multimap<uint64_t, int64_t> m_unconfirmed;
  size_t m_greeted = 0, m_parked = 0;
  size_t m_descriptors = SSVR_MAX_PENDING;
  size_t m_clients = 0;
};

// The door of a running transport (ssvr_transport.cpp), under its lock: the
// transport carries out what concerns sockets (greet, park, close); what
// concerns a login comes back as orders for the login to carry out, with
// the connection's socket (-1 when it is gone).
struct Ssvr_Transport;
struct Ssvr_DoorOrder {
  Ssvr_Door::Act act;  // kAskGui, kAnswer or kForget
  uint64_t conn;
  int sock;
};
// A login read on `sock` from `address` with the digest of its credentials.
std::vector<Ssvr_DoorOrder> libssvr_door_login(Ssvr_Transport* t, int sock, uint32_t address, uint64_t credentials);
// The GUI's answer to a login of the connection `conn`, on the credentials
// of that digest. A refusal's reply, given, is sent at once when the door
// answers it now (its order then names no socket).
std::vector<Ssvr_DoorOrder> libssvr_door_answered(Ssvr_Transport* t, uint64_t conn, uint64_t credentials,
                                                  Ssvr_Door::Verdict verdict, const void* refusal = nullptr,
                                                  unsigned refusal_size = 0);
// The account changed: credentials approved before are guesses again.
void libssvr_door_account_changed(Ssvr_Transport* t);
// The orders that came due meanwhile (the command thread, each pass).
std::vector<Ssvr_DoorOrder> libssvr_door_take(Ssvr_Transport* t);
// The record of refusals: read at the start, written after each refusal.
void libssvr_door_load(Ssvr_Transport* t, const std::map<uint32_t, Ssvr_Door::Refusals>& record);
std::map<uint32_t, Ssvr_Door::Refusals> libssvr_door_record(Ssvr_Transport* t);
