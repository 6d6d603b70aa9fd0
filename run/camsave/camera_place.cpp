#include "camera_place.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include "OBJ_WEB_CAM.h"

namespace runcam {

namespace {

constexpr int kWindows = 9;
// The most pairings of a file's lines with what it kept weighed one by one.
constexpr size_t kMostPairings = 1 << 20;
const char kNoMac[] = "000000000000";  // a camera entered by hand

std::string Field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

std::string FileName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Window(int window) { return "window " + std::to_string(window + 1); }

int ProtocolCode(CameraKind kind) { return kind == CameraKind::kRtsp ? 1 : kind == CameraKind::kOnvif ? 2 : 0; }

// The record webctl's -save_cam makes of a camera: an RTSP camera's account
// in the credential fields and its address without it; a camera of the other
// protocols without an account gets the box's default one.
bool BuildRecord(const CameraLine& c, int window, int index, const std::string& name, VANTREL_CONNECT_STRU* out) {
  OBJ_WEB_CAM cam;
  cam.protocol = ProtocolCode(c.kind);
  cam.name = name;
  cam.ip = c.host;
  cam.port = c.port;
  cam.cam = index;
  cam.channel = window + 1;
  if (c.kind == CameraKind::kRtsp) {
    cam.rtsp = 1;
    cam.url = c.url;
  }
  if (c.has_account || c.kind == CameraKind::kRtsp) {
    cam.user = c.user;
    cam.password = c.password;
  }
  const bool built = cam.build(out);
  std::fill(cam.password.begin(), cam.password.end(), '\0');
  return built;
}

// A saved camera of the list: a record in use with a window of the nine.
struct Saved {
  size_t at;  // the record, from 0
  int window;
  std::string key;
  Identity id;
};

// A line given, parsed.
struct Line {
  const GivenLine* given;
  CameraLine camera;
  std::string text;  // without its comment
  std::string mark;  // what the line is known by from one run to the next
  bool duplicate = false;
  std::string Where() const {
    return given->file.empty() ? "the command line" : FileName(given->file) + " line " + std::to_string(given->line);
  }
};

// A line that is no camera is known by a digest of its text, its accounts
// masked (FNV-1a, 64 bits).
std::string TextMark(const std::string& text) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : MaskAccount(text)) hash = (hash ^ c) * 1099511628211ull;
  char out[18];
  std::snprintf(out, sizeof(out), "?%016llx", static_cast<unsigned long long>(hash));
  return out;
}

// What pairing two things gives, compared first by its first figure.
using Score = std::array<long, 4>;

// Pairs items 0..n-1 with items 0..m-1, each at most once and both in
// order, so that the sum of what the pairs give is the most; `gain(i, j,
// &score)` tells what pairing i with j gives, false when they do not pair.
// Of pairings that give as much, the first items pair first. The pairs, in
// order.
template <typename Gain>
std::vector<std::pair<size_t, size_t>> PairInOrder(size_t n, size_t m, Gain gain) {
  std::vector<std::pair<size_t, size_t>> pairs;
  if (n * m > kMostPairings) {  // too many to weigh: each with the next it pairs with
    Score g;
    for (size_t i = 0, j = 0; i < n && j < m; ++i)
      if (gain(i, j, &g)) pairs.emplace_back(i, j++);
    return pairs;
  }
  std::vector<Score> best((n + 1) * (m + 1), Score{});  // of items i.. and j..
  const auto at = [m](size_t i, size_t j) { return i * (m + 1) + j; };
  const auto paired = [&](size_t i, size_t j, Score* out) {
    if (!gain(i, j, out)) return false;
    for (size_t x = 0; x < out->size(); ++x) (*out)[x] += best[at(i + 1, j + 1)][x];
    return true;
  };
  for (size_t i = n; i-- > 0;) {
    for (size_t j = m; j-- > 0;) {
      Score b = std::max(best[at(i + 1, j)], best[at(i, j + 1)]), g;
      if (paired(i, j, &g)) b = std::max(b, g);
      best[at(i, j)] = b;
    }
  }
  for (size_t i = 0, j = 0; i < n && j < m;) {
    Score g;
    if (paired(i, j, &g) && g == best[at(i, j)]) {
      pairs.emplace_back(i++, j++);
    } else if (best[at(i + 1, j)] == best[at(i, j)]) {
      ++i;
    } else {
      ++j;
    }
  }
  return pairs;
}

// What a file's line was at the last run, set against the list.
struct Old {
  Remembered mem;
  int saved = -1;  // the saved camera it is, or -1: no longer saved (or none)
  bool taken = false;
  bool Holds() const { return !mem.key.empty(); }  // the line placed, named or kept a camera
  // A line that kept a camera it does not name (no camera, or one left out).
  bool Keeps() const { return Holds() && mem.Mark() != mem.key; }
};

class Placer {
 public:
  Placer(std::vector<VANTREL_CONNECT_STRU>* records, std::vector<CameraExtraConnectDataST>* extras,
         const std::set<Identity>& streamed)
      : records_(*records), extras_(extras), streamed_(streamed), gone_(records->size(), false) {
    for (size_t i = 0; i < records_.size(); ++i) {
      const VANTREL_CONNECT_STRU& r = records_[i];
      ids_[RecordIdentity(r)] = SavedCameraKey(r);
      names_.insert(Field(r.name, sizeof(r.name)));
      if (r.in_use != 1 || r.window < 0 || r.window >= kWindows) continue;
      saved_.push_back({i, r.window, SavedCameraKey(r), RecordIdentity(r)});
      ++busy_[r.window];
    }
  }

  void Place(const std::vector<Remembered>& memory, const std::vector<GivenLine>& given);
  Placement Done();

 private:
  int SavedByKey(const std::string& key) const {
    for (size_t i = 0; i < saved_.size(); ++i)
      if (saved_[i].key == key) return static_cast<int>(i);
    return -1;
  }
  int SavedById(const Identity& id) const {
    for (size_t i = 0; i < saved_.size(); ++i)
      if (saved_[i].id == id) return static_cast<int>(i);
    return -1;
  }
  void Say(const std::string& text) { out_.said.push_back(text); }
  // What a file's line holds from now on; no key: nothing.
  void Remember(const Line& line, const std::string& key, const Identity* id, bool placed = true) {
    if (line.given->file.empty()) return;
    Remembered m{line.given->file, line.given->line, key, id != nullptr, id ? *id : Identity(), placed, line.mark};
    out_.memory.push_back(m);
  }
  void RememberNothing(const Line& line) { Remember(line, std::string(), nullptr); }
  void PlaceFile(const std::string& file, std::vector<Old>* olds, const std::vector<Line*>& lines);
  // A line that stands as it stood, with what it held.
  void Same(const Old& o, const Line& l);
  // A camera line that holds no camera of the file's.
  void Unheld(const Line& l);
  void PairGap(const std::vector<Old*>& olds, const std::vector<Line*>& lines);
  // Whether the line's camera can be saved in place of the old one's (a
  // camera of the maker's protocol needs its address's camera index 0).
  bool CanPlace(const Line& l, const Old& o) const;
  // The camera index a camera at its host takes: `want` when free, for a
  // camera of the maker's protocol 0 (its channel), else the lowest free
  // from 1; -1 when 0 is another camera's.
  int ChooseIndex(const CameraLine& c, int want) const;
  std::string NewName(int window) const;
  std::string LeftOut(const CameraLine& c, const Line& line) const;
  // The actions: each changes the list and says so.
  void Remove(const Saved& s, const std::string& file);
  // False, changing nothing, when the camera index the line's camera needs
  // is another camera's and this is not the `last` try.
  bool Correct(const Saved& s, const Line& line, bool last);
  void Keep(const Saved& s, const Line& line);
  void Add(const Line& line);
  void Login(const Saved& s, const Line& line);
  void Claim(const Identity& id, const std::string& key, const std::string& name) {
    ids_[id] = key;
    names_.insert(name);
  }
  void Release(size_t at) {
    ids_.erase(RecordIdentity(records_[at]));
    names_.erase(names_.find(Field(records_[at].name, sizeof(records_[at].name))));
  }

  std::vector<VANTREL_CONNECT_STRU>& records_;
  std::vector<CameraExtraConnectDataST>* extras_;
  const std::set<Identity>& streamed_;
  std::vector<Saved> saved_;
  std::vector<bool> gone_;
  std::map<Identity, std::string> ids_;  // every record's identity and address
  std::multiset<std::string> names_;
  int busy_[kWindows] = {0};
  // The actions, in the order they are taken.
  std::vector<std::pair<const Saved*, std::string>> removals_;
  std::vector<std::pair<const Saved*, const Line*>> corrections_, keeps_;
  std::vector<const Line*> adds_;
  Placement out_;
};

void Placer::Place(const std::vector<Remembered>& memory, const std::vector<GivenLine>& given) {
  std::vector<Line> lines;
  lines.reserve(given.size());
  for (const GivenLine& g : given) {
    Line l;
    l.given = &g;
    l.text = CameraLineText(g.text);
    if (l.text.empty()) continue;
    l.camera = ParseCameraLine(l.text);
    l.mark = l.camera.ok ? l.camera.key : TextMark(l.text);
    if (!l.camera.ok)
      Say(l.Where() + ": " + MaskAccount(l.text) + " is not a camera (" + l.camera.error + "); not saved");
    lines.push_back(std::move(l));
  }
  std::map<std::string, const Line*> first;
  for (Line& l : lines) {
    if (!l.camera.ok) continue;
    auto seen = first.find(l.camera.key);
    if (seen != first.end()) {
      Say(l.camera.key + " is given twice (" + seen->second->Where() + ", " + l.Where() + "); added once");
      l.duplicate = true;
      continue;
    }
    first[l.camera.key] = &l;
  }

  // Each file given, set against what it placed; what other files placed
  // stays remembered.
  std::vector<std::string> files;  // a file given without a camera line too
  for (const GivenLine& g : given)
    if (!g.file.empty() && std::find(files.begin(), files.end(), g.file) == files.end()) files.push_back(g.file);
  for (const Remembered& m : memory)
    if (std::find(files.begin(), files.end(), m.file) == files.end()) out_.memory.push_back(m);
  std::vector<const Line*> command_line;
  for (const std::string& file : files) {
    std::vector<Old> olds;
    std::set<int> resolved;
    for (const Remembered& m : memory) {
      if (m.file != file) continue;
      Old o{m};
      if (o.Holds()) o.saved = m.has_id ? SavedById(m.id) : SavedByKey(m.key);
      if (o.saved >= 0 && !resolved.insert(o.saved).second) continue;  // one camera, one line
      olds.push_back(o);
    }
    std::stable_sort(olds.begin(), olds.end(), [](const Old& a, const Old& b) { return a.mem.line < b.mem.line; });
    std::vector<Line*> mine;
    for (Line& l : lines)
      if (l.given->file == file && !l.duplicate) mine.push_back(&l);
    // A camera a line of another file or the command line names is that
    // line's now: it stays, and this file lets it go.
    for (Old& o : olds) {
      if (!o.Holds()) continue;
      const std::string now = o.saved >= 0 ? saved_[o.saved].key : std::string();
      bool here = false, elsewhere = false;
      for (const Line& l : lines) {
        if (!l.camera.ok || l.duplicate || (l.camera.key != o.mem.key && (now.empty() || l.camera.key != now)))
          continue;
        (l.given->file == file ? here : elsewhere) = true;
      }
      if (elsewhere && !here) o.taken = true;
    }
    PlaceFile(file, &olds, mine);
  }
  for (Line& l : lines)
    if (l.given->file.empty() && l.camera.ok && !l.duplicate) command_line.push_back(&l);
  for (const Line* l : command_line) {
    const int s = SavedByKey(l->camera.key);
    if (s >= 0) {
      Login(saved_[s], *l);
    } else {
      adds_.push_back(l);
    }
  }

  for (const auto& r : removals_) Remove(*r.first, r.second);
  // A correction whose camera index another camera holds waits for the
  // others, which may free it.
  for (bool last = false, progress = true; !corrections_.empty(); last = !progress) {
    progress = false;
    std::vector<std::pair<const Saved*, const Line*>> waiting;
    for (const auto& c : corrections_) {
      if (Correct(*c.first, *c.second, last)) {
        progress = true;
      } else {
        waiting.push_back(c);
      }
    }
    corrections_.swap(waiting);
  }
  for (const auto& k : keeps_) Keep(*k.first, *k.second);
  for (const Line* l : adds_) Add(*l);
  for (Line& l : lines) l.camera.Wipe();
}

void Placer::PlaceFile(const std::string& file, std::vector<Old>* olds, const std::vector<Line*>& lines) {
  // The same line: one given as it was (a camera line by the address it
  // names, another by its text), first the most of them in their order
  // (so that of lines given alike, each is the one it was), then moved
  // ones; then a camera line that names the camera a line of the file
  // placed (as an earlier run kept it, or as the GUI changed it since).
  std::vector<std::pair<size_t, size_t>> same;  // (old, line)
  std::vector<bool> settled(lines.size(), false);
  const auto take = [&](size_t j, size_t k) {
    (*olds)[j].taken = true;
    settled[k] = true;
    same.emplace_back(j, k);
  };
  const auto alike = [&](size_t k, size_t j) { return (*olds)[j].mem.Mark() == lines[k]->mark; };
  // The most alike in order, and of those the least moved (of lines given
  // alike, each the one at its place).
  const auto in_order = [&](size_t k, size_t j, Score* score) {
    *score = {1, -std::labs(lines[k]->given->line - (*olds)[j].mem.line), 0, 0};
    return alike(k, j);
  };
  // A file too long for that (each pairing weighed against each): first
  // the lines at its start and end given as they were, then the rest if
  // they are few enough.
  size_t head = 0, tail = 0, n = lines.size(), m = olds->size();
  if (n * m > kMostPairings) {
    for (; head < n && head < m && alike(head, head); ++head) take(head, head);
    for (; tail < n - head && tail < m - head && alike(n - 1 - tail, m - 1 - tail); ++tail)
      take(m - 1 - tail, n - 1 - tail);
    n -= head + tail;
    m -= head + tail;
  }
  if (n * m <= kMostPairings) {
    const auto inner = [&](size_t k, size_t j, Score* score) { return in_order(head + k, head + j, score); };
    for (const auto& p : PairInOrder(n, m, inner)) take(head + p.second, head + p.first);
  }
  // Then each line left with the first old one given alike (a line moved).
  std::map<std::string, std::vector<size_t>> untaken;  // by mark, last first
  for (size_t j = olds->size(); j-- > 0;)
    if (!(*olds)[j].taken) untaken[(*olds)[j].mem.Mark()].push_back(j);
  for (size_t k = 0; k < lines.size(); ++k) {
    const auto alike_old = untaken.find(lines[k]->mark);
    if (settled[k] || alike_old == untaken.end() || alike_old->second.empty()) continue;
    take(alike_old->second.back(), k);
    alike_old->second.pop_back();
  }
  for (size_t k = 0; k < lines.size(); ++k) {
    const Line& l = *lines[k];
    if (settled[k] || !l.camera.ok) continue;
    for (size_t j = 0; j < olds->size() && !settled[k]; ++j) {
      const Old& o = (*olds)[j];
      if (!o.taken && o.Holds() &&
          (o.mem.key == l.camera.key || (o.saved >= 0 && saved_[o.saved].key == l.camera.key)))
        take(j, k);
    }
  }
  std::sort(same.begin(), same.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  for (size_t k = 0; k < lines.size(); ++k) {
    if (settled[k] || !lines[k]->camera.ok) continue;
    const int s = SavedByKey(lines[k]->camera.key);
    if (s >= 0) {  // saved before this file named it
      settled[k] = true;
      Login(saved_[s], *lines[k]);
      Remember(*lines[k], lines[k]->camera.key, &saved_[s].id, false);
    }
  }
  for (const auto& p : same) Same((*olds)[p.first], *lines[p.second]);

  // The unchanged lines that keep their order stand between the changed
  // ones: the longest run of same pairs whose old lines rise.
  // ends[len - 1]: the pair that ends the run of len pairs ending lowest.
  std::vector<size_t> ends, before(same.size(), SIZE_MAX);
  for (size_t i = 0; i < same.size(); ++i) {
    const auto at = std::lower_bound(ends.begin(), ends.end(), same[i].first,
                                     [&](size_t e, size_t old) { return same[e].first < old; });
    if (at != ends.begin()) before[i] = *(at - 1);
    if (at == ends.end()) {
      ends.push_back(i);
    } else {
      *at = i;
    }
  }
  std::vector<std::pair<size_t, size_t>> anchors;
  for (size_t i = ends.empty() ? SIZE_MAX : ends.back(); i != SIZE_MAX; i = before[i]) anchors.push_back(same[i]);
  std::reverse(anchors.begin(), anchors.end());
  // The gap before the first anchor past an old line or a line.
  const auto gap_of_old = [&](size_t j) {
    return std::partition_point(anchors.begin(), anchors.end(), [j](const auto& a) { return a.first < j; }) -
           anchors.begin();
  };
  const auto gap_of_line = [&](size_t k) {
    return std::partition_point(anchors.begin(), anchors.end(), [k](const auto& a) { return a.second < k; }) -
           anchors.begin();
  };
  const size_t gaps = anchors.size() + 1;
  std::vector<std::vector<Old*>> old_gap(gaps);
  std::vector<std::vector<Line*>> line_gap(gaps);
  for (size_t j = 0; j < olds->size(); ++j) {
    const Old& o = (*olds)[j];
    if (o.taken || !o.Holds()) continue;  // a line that held nothing is gone or changed
    if (!o.mem.placed) {  // saved before the file named it: not the file's to remove
      if (o.saved >= 0)
        Say(saved_[o.saved].key + " stays in " + Window(saved_[o.saved].window) + ": " + FileName(file) +
            " no longer names it, but it was saved before " + FileName(file) + " named it");
      continue;
    }
    old_gap[gap_of_old(j)].push_back(&(*olds)[j]);
  }
  for (size_t k = 0; k < lines.size(); ++k)
    if (!settled[k]) line_gap[gap_of_line(k)].push_back(lines[k]);
  for (size_t g = 0; g < gaps; ++g) PairGap(old_gap[g], line_gap[g]);
}

void Placer::Same(const Old& o, const Line& l) {
  if (!o.Holds()) {  // it placed nothing
    if (l.camera.ok) {
      Unheld(l);
    } else {
      RememberNothing(l);
    }
    return;
  }
  if (!l.camera.ok) {  // still no camera: it keeps what it kept
    if (o.saved >= 0) {
      keeps_.emplace_back(&saved_[o.saved], &l);
      Remember(l, o.mem.key, &saved_[o.saved].id, o.mem.placed);
    } else {
      RememberNothing(l);  // deleted in the GUI meanwhile
    }
    return;
  }
  if (o.Keeps() && l.camera.key != o.mem.key) {  // left out: tried again in the camera's place
    if (o.saved >= 0) {
      corrections_.emplace_back(&saved_[o.saved], &l);
    } else {
      Unheld(l);
    }
    return;
  }
  const int again = o.saved < 0 ? SavedByKey(l.camera.key) : -1;
  if (again >= 0) {  // gone, and saved again since (in the GUI, or by another file)
    Login(saved_[again], l);
    Remember(l, l.camera.key, &saved_[again].id, false);
    return;
  }
  if (o.saved < 0) {
    Say(l.camera.key + " (" + l.Where() + ") was deleted in the GUI: not added again while that line stays");
    // Known from now on by its address alone: its identity may be another
    // camera's later.
    Remember(l, l.camera.key, nullptr, o.mem.placed);
    return;
  }
  const Saved& s = saved_[o.saved];
  if (s.key != l.camera.key) {
    Say(l.camera.key + " (" + l.Where() + ") was changed in the GUI to " + s.key + ": kept as it is");
  } else {
    Login(s, l);
  }
  Remember(l, l.camera.key, &s.id, o.mem.placed);
}

void Placer::Unheld(const Line& l) {
  const int s = SavedByKey(l.camera.key);
  if (s >= 0) {  // saved since, elsewhere
    Login(saved_[s], l);
    Remember(l, l.camera.key, &saved_[s].id, false);
  } else {
    adds_.push_back(&l);
  }
}

bool Placer::CanPlace(const Line& l, const Old& o) const {
  if (!l.camera.ok) return false;
  if (l.camera.kind != CameraKind::kMaker) return true;
  const Identity channel{l.camera.host.substr(0, kAddressLength), kNoMac, 0};
  return ids_.count(channel) == 0 || (o.saved >= 0 && saved_[o.saved].id == channel);
}

void Placer::PairGap(const std::vector<Old*>& olds, const std::vector<Line*>& lines) {
  // The changed lines stand in place of the cameras in order, one for one:
  // as many as can correct a camera do so, then as many cameras as can stay
  // with a line that names none (no camera, or one left out) do so, then
  // the corrected cameras are those that did not stream, then those that
  // did; at a tie the first lines take the first cameras.
  const auto gain = [&](size_t i, size_t j, Score* score) {
    const Old& o = *olds[j];
    const bool exists = o.saved >= 0;
    if (CanPlace(*lines[i], o)) {
      const bool streamed = exists && streamed_.count(saved_[o.saved].id) != 0;
      *score = {1, 0, exists && !streamed, exists && streamed};
      return true;
    }
    *score = {0, 1, 0, 0};
    return exists;
  };
  std::vector<const Old*> in_place(lines.size(), nullptr);
  std::vector<bool> paired(olds.size(), false);
  for (const auto& p : PairInOrder(lines.size(), olds.size(), gain)) {
    in_place[p.first] = olds[p.second];
    paired[p.second] = true;
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    Line* l = lines[i];
    const Old* o = in_place[i];
    if (o && !l->camera.ok) {
      keeps_.emplace_back(&saved_[o->saved], l);
      Remember(*l, o->mem.key, &saved_[o->saved].id);
    } else if (o && o->saved >= 0) {
      corrections_.emplace_back(&saved_[o->saved], l);  // saved in its place, or left out and kept
    } else if (l->camera.ok) {
      adds_.push_back(l);
    } else {
      RememberNothing(*l);
    }
  }
  for (size_t j = 0; j < olds.size(); ++j)
    if (!paired[j] && olds[j]->saved >= 0) removals_.emplace_back(&saved_[olds[j]->saved], olds[j]->mem.file);
}

int Placer::ChooseIndex(const CameraLine& c, int want) const {
  const std::string ip = c.host.substr(0, kAddressLength);
  const auto taken = [&](int index) { return ids_.count(Identity{ip, kNoMac, index}) != 0; };
  if (c.kind == CameraKind::kMaker) return taken(0) ? -1 : 0;
  if (want >= 1 && !taken(want)) return want;
  int index = 1;
  while (taken(index)) ++index;
  return index;
}


std::string Placer::NewName(int window) const {
  std::string name = "cam" + std::to_string(window + 1);
  for (int n = 1; names_.count(name); ++n) name = "cam" + std::to_string(n);
  return name;
}

std::string Placer::LeftOut(const CameraLine& c, const Line& line) const {
  const std::string ip = c.host.substr(0, kAddressLength);
  const auto owner = ids_.find(Identity{ip, kNoMac, 0});
  const std::string from = line.given->file.empty() ? std::string() : " (" + line.Where() + ")";
  return c.key + from + " left out: the box tells the cameras at " + ip +
         " apart by camera index, and index 0, the channel the maker's protocol asks for, is " +
         (owner == ids_.end() ? std::string("another camera") : owner->second) + "'s";
}

void Placer::Remove(const Saved& s, const std::string& file) {
  gone_[s.at] = true;
  Release(s.at);
  --busy_[s.window];
  Say(s.key + " removed from " + Window(s.window) + ": " + FileName(file) + " no longer names it");
  out_.changed = true;
}

bool Placer::Correct(const Saved& s, const Line& line, bool last) {
  const CameraLine& c = line.camera;
  VANTREL_CONNECT_STRU& r = records_[s.at];
  const std::string name = Field(r.name, sizeof(r.name));
  Release(s.at);
  // The same host keeps its camera index, so the box knows it as before.
  const int want = c.host.substr(0, kAddressLength) == s.id.ip && s.id.mac == kNoMac ? s.id.index : -1;
  const int index = ChooseIndex(c, want);
  VANTREL_CONNECT_STRU fresh;
  if (index < 0 && !last) {
    Claim(s.id, s.key, name);
    return false;
  }
  if (index < 0 || !BuildRecord(c, s.window, index, name, &fresh)) {
    Claim(s.id, s.key, name);
    Say(index < 0 ? LeftOut(c, line) : c.key + " (" + line.Where() + ") could not be saved");
    Say(s.key + " stays in " + Window(s.window));
    Remember(line, s.key, &s.id);
    return true;
  }
  fresh.loop_time = r.loop_time;  // the GUI's setting of the window's camera
  r = fresh;
  std::memset(&fresh, 0, sizeof(fresh));
  if (extras_) std::memset(&(*extras_)[s.at], 0, sizeof(CameraExtraConnectDataST));
  const Identity id = RecordIdentity(r);
  Claim(id, c.key, name);
  Say(c.key + " in " + Window(s.window) + ", in place of " + s.key + " (" + line.Where() + " corrected)");
  Remember(line, c.key, &id);
  out_.changed = true;
  return true;
}

void Placer::Keep(const Saved& s, const Line& line) {
  Say(s.key + " stays in " + Window(s.window) + " until " + line.Where() + " names a camera");
}

void Placer::Add(const Line& line) {
  const CameraLine& c = line.camera;
  const std::string from = line.given->file.empty() ? std::string() : " (" + line.Where() + ")";
  int window = 0;
  while (window < kWindows && busy_[window] > 0) ++window;
  if (window == kWindows) {
    Say("nine windows are full; " + c.key + from + " left out");
    RememberNothing(line);
    return;
  }
  const int index = ChooseIndex(c, -1);
  if (index < 0) {
    Say(LeftOut(c, line));
    RememberNothing(line);
    return;
  }
  const std::string name = NewName(window);
  VANTREL_CONNECT_STRU fresh;
  if (!BuildRecord(c, window, index, name, &fresh)) {
    Say(c.key + from + " could not be saved");
    RememberNothing(line);
    return;
  }
  records_.push_back(fresh);
  std::memset(&fresh, 0, sizeof(fresh));
  gone_.push_back(false);
  if (extras_) extras_->push_back(CameraExtraConnectDataST());
  ++busy_[window];
  const Identity id = RecordIdentity(records_.back());
  Claim(id, c.key, name);
  Say(c.key + " added in " + Window(window) + from);
  Remember(line, c.key, &id);
  out_.changed = true;
}

void Placer::Login(const Saved& s, const Line& line) {
  const CameraLine& c = line.camera;
  VANTREL_CONNECT_STRU& r = records_[s.at];
  const VANTREL_CONNECT_STRU before = r;
  if (c.has_account) {
    VANTREL_CONNECT_STRU fresh;
    if (!BuildRecord(c, r.window, r.camera_index, Field(r.name, sizeof(r.name)), &fresh)) {
      Say(s.key + " (" + line.Where() + "): its user name and password could not be saved");
      return;
    }
    std::memcpy(r.key, fresh.key, sizeof(r.key));
    std::memcpy(r.user, fresh.user, sizeof(r.user));
    std::memcpy(r.password, fresh.password, sizeof(r.password));
    std::memset(&fresh, 0, sizeof(fresh));
  }
  if (r.protocol == 1) {
    // The account of an RTSP camera stands in its credential fields only.
    const std::string bare = SavedCameraKey(r);
    std::memset(r.rtsp_url, 0, sizeof(r.rtsp_url));
    std::memcpy(r.rtsp_url, bare.data(), std::min(bare.size(), kRtspUrlLength));
  }
  const bool changed = std::memcmp(&r, &before, sizeof(r)) != 0;
  out_.changed = out_.changed || changed;
  if (changed && c.has_account) {
    Say(s.key + " in " + Window(s.window) + ": user name and password updated");
  } else {
    Say(s.key + " is saved already");
  }
}

Placement Placer::Done() {
  std::vector<VANTREL_CONNECT_STRU> kept;
  std::vector<CameraExtraConnectDataST> kept_extras;
  for (size_t i = 0; i < records_.size(); ++i) {
    if (gone_[i]) continue;
    kept.push_back(records_[i]);
    if (extras_) kept_extras.push_back((*extras_)[i]);
  }
  std::fill(records_.begin(), records_.end(), VANTREL_CONNECT_STRU());
  records_.swap(kept);
  if (extras_) extras_->swap(kept_extras);
  std::stable_sort(out_.memory.begin(), out_.memory.end(), [](const Remembered& a, const Remembered& b) {
    return std::tie(a.file, a.line) < std::tie(b.file, b.line);
  });
  return out_;
}

}  // namespace

Identity RecordIdentity(const VANTREL_CONNECT_STRU& record) {
  char mac[13];
  std::snprintf(mac, sizeof(mac), "%02X%02X%02X%02X%02X%02X", record.mac[0], record.mac[1], record.mac[2],
                record.mac[3], record.mac[4], record.mac[5]);
  return Identity{Field(record.ip, sizeof(record.ip)), mac, record.camera_index};
}

Placement PlaceCameras(std::vector<VANTREL_CONNECT_STRU>* records, std::vector<CameraExtraConnectDataST>* extras,
                       const std::vector<Remembered>& memory, const std::vector<GivenLine>& given,
                       const std::set<Identity>& streamed) {
  if (extras && extras->size() != records->size()) extras = nullptr;
  Placer placer(records, extras, streamed);
  placer.Place(memory, given);
  return placer.Done();
}

namespace {

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
    out.push_back(line.substr(start, tab - start));
  out.push_back(line.substr(start));
  return out;
}

template <typename Each>
void ForEachLine(const std::string& text, Each each) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) each(Fields(line));
}

// A whole decimal number, or `fallback`.
int Number(const std::string& text, int fallback) {
  const size_t digits = text.compare(0, 1, "-") == 0 ? 1 : 0;
  if (text.size() <= digits || text.size() > 9 || text.find_first_not_of("0123456789", digits) != std::string::npos)
    return fallback;
  return std::stoi(text);
}

}  // namespace

std::string MemoryText(const std::vector<Remembered>& memory) {
  std::string out;
  for (const Remembered& m : memory) {
    const bool marked = m.Mark() != m.key;
    out += m.file + "\t" + std::to_string(m.line) + "\t" + m.key;
    if (m.has_id) {
      out += "\t" + m.id.ip + "\t" + m.id.mac + "\t" + std::to_string(m.id.index);
    } else if (marked || !m.placed) {
      out += "\t\t\t";
    }
    if (marked || !m.placed) out += m.placed ? "\tplaced" : "\tnamed";
    if (marked) out += "\t" + m.mark;
    out += "\n";
  }
  return out;
}

std::vector<Remembered> ParseMemory(const std::string& text) {
  std::vector<Remembered> out;
  ForEachLine(text, [&out](const std::vector<std::string>& f) {
    if (f.size() < 3 || f[0].empty()) return;
    Remembered m;
    m.file = f[0];
    m.line = Number(f[1], 0);
    m.key = f[2];
    if (f.size() >= 6 && !f[4].empty()) {
      m.has_id = true;
      m.id = Identity{f[3], f[4], Number(f[5], -1)};
    }
    m.placed = f.size() < 7 || f[6] != "named";
    if (f.size() >= 8 && f[7] != m.key) m.mark = f[7];
    if (m.Mark().empty()) return;
    out.push_back(m);
  });
  return out;
}

std::set<Identity> ParseIdentities(const std::string& text) {
  std::set<Identity> out;
  ForEachLine(text, [&out](const std::vector<std::string>& f) {
    if (f.size() >= 3) out.insert(Identity{f[0], f[1], Number(f[2], -1)});
  });
  return out;
}

std::vector<GivenLine> ParseGiven(const std::string& text) {
  std::vector<GivenLine> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const size_t a = line.find('\t');
    const size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
    if (b == std::string::npos) continue;
    out.push_back({line.substr(0, a), Number(line.substr(a + 1, b - a - 1), 0), line.substr(b + 1)});
    std::fill(line.begin(), line.end(), '\0');
  }
  return out;
}

}  // namespace runcam
