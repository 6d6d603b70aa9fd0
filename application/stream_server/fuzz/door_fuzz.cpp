// The door's policy (ssvr_door.h) under events a machine picks: connections
// from a handful of addresses accepted and closed, logins read, the GUI's
// answers in and out of order or lost, the account changed with or without
// the server hearing of it, the clock, the descriptors. A model of what the
// transport and the GUI know checks after every event what must always
// hold: every decision names a connection that is there; nothing is closed
// or forgotten twice; the door holds within its budget; no address hands
// more than 8 guesses to the GUI in any 10 s; the credentials the door takes
// for approved are ones the GUI approved (and no later answer or account
// change took back).
#include "ssvr_door.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <set>
#include <vector>

namespace {

using Door = Ssvr_Door;
using Act = Door::Act;
using Conn = Door::Conn;

const uint32_t kAddresses = 4;
// The passwords the peers try: the account's is one of them.
const uint64_t kCredentials[] = {101, 102, 103, 104};
const size_t kCredentialKinds = sizeof(kCredentials) / sizeof(kCredentials[0]);
const int64_t kWindowMs = int64_t(SSVR_GUESS_WINDOW_SECONDS) * 1000;
const int64_t kSteps[] = {1, 7, 100, 999, 1000, 5000, 10000, 61000};

// OXA_DOOR_FUZZ_TRACE=1 prints every event and decision (a crash's input
// run by hand).
const bool kTrace = std::getenv("OXA_DOOR_FUZZ_TRACE") != nullptr;

void Trace(const char* what, unsigned long long a, unsigned long long b, int64_t now) {
  if (kTrace) std::fprintf(stderr, "%lld: %s %llu %llu\n", static_cast<long long>(now), what, a, b);
}

[[noreturn]] void Fail(const char* what, Conn c, int64_t now) {
  std::fprintf(stderr, "door: %s (connection %llu at %lld ms)\n", what, static_cast<unsigned long long>(c),
               static_cast<long long>(now));
  std::abort();
}

class Bytes {
 public:
  Bytes(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  bool Empty() const { return n_ == 0; }
  uint8_t Next() {
    if (!n_) return 0;
    --n_;
    return *p_++;
  }

 private:
  const uint8_t* p_;
  size_t n_;
};

class Model {
 public:
  explicit Model(Bytes& in) : in_(in) {
    door_.SetDescriptors(4 + in_.Next() % 80);
    account_ = in_.Next() % kCredentialKinds;
  }

  void Run() {
    for (int events = 0; !in_.Empty() && events < 4096; ++events) {
      const size_t held = door_.Held();
      Step();
      // A smaller budget (more clients, fewer descriptors) is met as
      // connections leave: the list never grows past it.
      if (door_.Held() > door_.Cap() && door_.Held() > held) Fail("the list grows past its cap", 0, now_);
      Check();
    }
  }

 private:
  enum class Where { kGreeted, kParked, kClient, kGone };
  struct Connection {
    uint32_t address;
    Where where;
    bool held = false;  // a login read, not yet handed to the GUI
    uint64_t held_credentials = 0;
    unsigned due = 0;  // refusals whose answer the door has still to order
  };
  struct Asked {
    uint64_t id;
    Conn conn;
    uint64_t credentials;
  };

  bool Live(const Connection& k) const { return k.where != Where::kGone; }

  // A live connection drawn from the input (0 when none); `greeted_only`
  // leaves out those parked ungreeted.
  Conn Pick(bool greeted_only) {
    std::vector<Conn> live;
    for (const auto& e : conns_)
      if (Live(e.second) && (!greeted_only || e.second.where != Where::kParked)) live.push_back(e.first);
    if (live.empty()) return 0;
    return live[in_.Next() % live.size()];
  }

  void Step() {
    const uint8_t what = in_.Next() % 12;
    switch (what) {
      case 0:
      case 1: {  // connections from an address, one after another
        const uint32_t address = in_.Next() % kAddresses;
        const int n = 1 + in_.Next() % 8;
        for (int i = 0; i < n; ++i) Accept(address);
        break;
      }
      case 2: {  // a connection goes: its peer left, or it was dropped
        const Conn c = Pick(false);
        if (!c) break;
        Trace("closed", c, 0, now_);
        Gone(c);
        Apply(door_.Closed(c, now_));
        break;
      }
      case 3:
      case 4: {  // a login read on a greeted connection or a client's
        const Conn c = Pick(true);
        const uint64_t credentials = kCredentials[in_.Next() % kCredentialKinds];
        if (!c) break;
        Connection& k = conns_.at(c);
        k.held = true;
        k.held_credentials = credentials;
        Trace("login read", c, credentials, now_);
        Apply(door_.LoginRead(c, k.address, credentials, now_));
        break;
      }
      case 5:
      case 6:
        AnswerOne();
        break;
      case 7: {  // an answer lost (the GUI restarted)
        if (asked_.empty()) break;
        const size_t i = in_.Next() % asked_.size();
        Trace("answer lost", asked_[i].conn, asked_[i].credentials, now_);
        asked_.erase(asked_.begin() + ptrdiff_t(i));
        break;
      }
      case 8: {
        now_ += kSteps[in_.Next() % (sizeof(kSteps) / sizeof(kSteps[0]))];
        Trace("clock", 0, 0, now_);
        if (door_.NextDeadlineMs() <= now_) Apply(door_.Tick(now_));
        break;
      }
      case 9:
        Apply(door_.Tick(now_));
        break;
      case 10: {  // the account changes
        account_ = (account_ + 1 + in_.Next() % (kCredentialKinds - 1)) % kCredentialKinds;
        Trace("account", kCredentials[account_], 0, now_);
        if (in_.Next() % 2) {
          Trace("  heard", 0, 0, now_);
          // through the PC utility: the server hears of it
          approved_.clear();
          door_.AccountChanged();
        }
        break;
      }
      case 11: {
        const uint8_t b = in_.Next();
        if (b % 2) {
          door_.SetClients(b / 2 % 8);
        } else {
          Apply(door_.OutOfDescriptors(4 + b / 2 % 60, now_));
        }
        break;
      }
    }
  }

  void Accept(uint32_t address) {
    const Conn c = next_++;
    Trace("accepted", c, address, now_);
    conns_[c] = {address, Where::kGone};  // until the door decides
    newcomer_ = c;
    decided_ = false;
    Apply(door_.Accepted(c, address, now_));
    if (!decided_) Fail("no decision on a newcomer", c, now_);
    newcomer_ = 0;
  }

  void Gone(Conn c) {
    Connection& k = conns_.at(c);
    k.where = Where::kGone;
    gone_.push_back(c);
  }

  // What waited for a connection that went is forgotten with it.
  void Forgotten(Conn c) {
    const Connection& k = conns_.at(c);
    if (k.held || k.due) Fail("a login or refusal of a connection that went is not forgotten", c, now_);
  }

  // The GUI answers one of the logins it was asked about, in any order.
  void AnswerOne() {
    if (asked_.empty()) return;
    const size_t i = in_.Next() % asked_.size();
    const Asked a = asked_[i];
    asked_.erase(asked_.begin() + ptrdiff_t(i));
    const bool ready = in_.Next() % 8 != 0;
    const bool right = a.credentials == kCredentials[account_];
    const Door::Verdict verdict = !ready ? Door::Verdict::kNotReady
                                  : right ? Door::Verdict::kApproved
                                          : Door::Verdict::kRefused;
    Connection& k = conns_.at(a.conn);
    Trace(!ready ? "not ready" : right ? "approved" : "refused", a.conn, a.credentials, now_);
    // The verdict on these credentials is in (the door cannot tell two
    // logins of one connection with the same credentials apart, nor need to).
    if (verdict != Door::Verdict::kNotReady) stale_[a.credentials].clear();
    if (verdict == Door::Verdict::kApproved) approved_.insert(a.credentials);
    if (verdict == Door::Verdict::kRefused) {
      approved_.erase(a.credentials);
      // The door orders the refusal's answer of a connection it keeps.
      if (Live(k) && door_.Known(a.conn)) ++k.due;
    }
    Apply(door_.Answered(a.conn, a.credentials, verdict, now_));
    if (verdict == Door::Verdict::kApproved && k.where == Where::kGreeted) {
      // The transport registers the socket: it leaves the list.
      k.where = Where::kClient;
      Apply(door_.LoggedIn(a.conn, now_));
    }
  }

  void Apply(const Door::Decisions& decisions) {
    for (const Door::Decision& d : decisions) {
      static const char* const kActs[] = {"  greet", "  park", "  close", "  ask the GUI", "  answer", "  forget"};
      Trace(kActs[int(d.act)], d.conn, d.address, now_);
      auto it = conns_.find(d.conn);
      if (it == conns_.end()) Fail("a decision names a connection never accepted", d.conn, now_);
      Connection& k = it->second;
      const bool mine = d.conn == newcomer_ && !decided_;
      switch (d.act) {
        case Act::kGreet:
          if (!mine && k.where != Where::kParked) Fail("greets a connection not waiting", d.conn, now_);
          k.where = Where::kGreeted;
          decided_ = decided_ || mine;
          break;
        case Act::kPark:
          if (!mine) Fail("parks a connection that is not the newcomer", d.conn, now_);
          k.where = Where::kParked;
          decided_ = true;
          break;
        case Act::kClose:
          if (!mine && k.where != Where::kGreeted && k.where != Where::kParked)
            Fail("closes a connection that is not on the list", d.conn, now_);
          decided_ = decided_ || mine;
          Gone(d.conn);
          break;
        case Act::kAskGui:
          if (!Live(k)) Fail("hands the login of a connection that went to the GUI", d.conn, now_);
          if (!k.held) Fail("hands a login to the GUI that was not read", d.conn, now_);
          k.held = false;
          Handed(d.conn, k);
          break;
        case Act::kAnswer:
          if (!Live(k)) Fail("answers a connection that went", d.conn, now_);
          if (!k.due) Fail("answers a refusal that is not due", d.conn, now_);
          --k.due;
          break;
        case Act::kForget:
          if (!k.held && !k.due) Fail("forgets what nothing waited for", d.conn, now_);
          k.held = false;
          if (!Live(k)) k.due = 0;
          break;
      }
    }
    for (Conn c : gone_) Forgotten(c);
    gone_.clear();
  }

  // A login handed to the GUI: (c) counts the guesses.
  void Handed(Conn c, const Connection& k) {
    const uint64_t credentials = k.held_credentials;
    const uint64_t id = next_ask_++;
    asked_.push_back({id, c, credentials});
    handed_.push_back(now_);
    if (credentials == kCredentials[account_]) return;
    if (approved_.count(credentials)) {
      // Approved before the account changed without the server hearing of
      // it: one such login at a time (for 10 s, or until the GUI judged it)
      // until the first refusal comes back.
      std::map<uint64_t, int64_t>& pending = stale_[credentials];
      for (const auto& p : pending)
        if (p.second + kWindowMs > now_) Fail("a second old password at once", c, now_);
      pending[id] = now_;
      return;
    }
    std::deque<int64_t>& g = guesses_[k.address];
    g.push_back(now_);
    while (g.front() + kWindowMs <= now_) g.pop_front();
    if (g.size() > SSVR_GUESSES_PER_WINDOW) Fail("more than 8 guesses of an address in 10 s", c, now_);
  }

  void Check() {
    size_t live = 0;
    std::map<uint32_t, size_t> greeted, parked;
    for (const auto& e : conns_) {
      live += Live(e.second);
      if (e.second.where == Where::kGreeted) ++greeted[e.second.address];
      if (e.second.where == Where::kParked) ++parked[e.second.address];
    }
    for (uint32_t a = 0; a < kAddresses; ++a) {
      if (door_.Greeted(a) != greeted[a] || door_.Parked(a) != parked[a])
        Fail("the door's count of an address's connections is not what it decided", 0, now_);
      if (door_.Greeted(a) > SSVR_MAX_PENDING_PER_ADDRESS || door_.Parked(a) > SSVR_MAX_PENDING_PER_ADDRESS)
        Fail("an address holds more than its share", 0, now_);
      if (door_.OpenGuesses(a) > SSVR_OPEN_GUESSES_PER_ADDRESS) Fail("an address has more than 8 turns", 0, now_);
    }
    // What the GUI was asked in its time, and a few entries per address.
    while (!handed_.empty() && handed_.front() + int64_t(SSVR_GUI_ANSWER_SECONDS) * 1000 < now_) handed_.pop_front();
    const size_t bound = 3 * live + 4 * handed_.size() + kAddresses * (4 * SSVR_GUESSES_PER_WINDOW + 8) +
                         2 * SSVR_APPROVED_KEPT + 16;
    if (door_.Footprint() > bound) Fail("the door's tables outgrow its budget", 0, now_);
    for (uint64_t c : kCredentials)
      if (door_.IsApproved(c) && !approved_.count(c))
        Fail("credentials taken for approved that the GUI did not approve", 0, now_);
  }

  Bytes& in_;
  Door door_;
  int64_t now_ = 1000000000;
  size_t account_ = 0;
  Conn next_ = 1;
  Conn newcomer_ = 0;
  bool decided_ = false;
  std::map<Conn, Connection> conns_;
  std::vector<Conn> gone_;
  std::vector<Asked> asked_;
  std::deque<int64_t> handed_;
  std::set<uint64_t> approved_;  // by the GUI, and not taken back since
  uint64_t next_ask_ = 1;
  // Logins of an old password handed while the GUI's verdict was not in, by credentials.
  std::map<uint64_t, std::map<uint64_t, int64_t>> stale_;
  std::map<uint32_t, std::deque<int64_t>> guesses_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  Model(in).Run();
  return 0;
}
