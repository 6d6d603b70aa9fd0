// Where the run puts the cameras of its camera files and command line in the
// box's camera list, and what it says of each.
//
// A camera file's cameras are the file's: the run remembers, with the box's
// kept state, which camera each line of each file placed (its address and
// the identity the box tells it apart by: IP address, MAC, camera index).
// When the file is given again, its lines are set against what it placed:
// - a line that names what it placed (also after the camera was changed in
//   the GUI) keeps its camera as it is, takes the account given with it,
//   and does not bring back a camera that was deleted in the GUI;
// - a line that placed nothing (no camera, or one left out) stands in place
//   of nothing while it stays as it was;
// - the changed lines between the same unchanged lines stand in place of the
//   cameras of the lines there: those that name a camera the box can keep
//   correct them, one for one and in order, each in its camera's window
//   with its name; where fewer such lines stand in place of more cameras,
//   they correct first the cameras that did not stream when the box last
//   ran; a line that is no camera (or one left out) among them keeps one of
//   the cameras left, in order, and moves none;
// - a camera whose line is gone, and that no line given names, is removed
//   (one the file only named, saved before it, stays);
// - a line that is no camera is refused;
// - any other new camera goes to the lowest free window, with a name no
//   other camera has.
// A camera on the command line is added in the same way, or takes the
// account given with it when it is saved already.
#pragma once

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "camera_line.h"
#include "oxa/records/camera_records.h"

namespace runcam {

// What the box tells cameras apart by: the IP address text, the MAC as 12
// hexadecimal digits and the camera index.
struct Identity {
  std::string ip, mac;
  int index = 0;
  bool operator<(const Identity& o) const { return std::tie(ip, mac, index) < std::tie(o.ip, o.mac, o.index); }
  bool operator==(const Identity& o) const { return std::tie(ip, mac, index) == std::tie(o.ip, o.mac, o.index); }
};
Identity RecordIdentity(const VANTREL_CONNECT_STRU& record);

// A camera line as given: its file ("" for the command line), its line
// number in that file, its text.
struct GivenLine {
  std::string file;
  int line = 0;
  std::string text;
};

// A line of a file as a run left it: the camera it placed, or named when it
// was saved already (in the GUI, on the command line, by another file), or
// keeps while it names none: that camera's address and identity (unknown in
// what an earlier run kept without it); no address: the line placed nothing.
struct Remembered {
  std::string file;
  int line = 0;
  std::string key;
  bool has_id = false;
  Identity id;
  bool placed = true;  // false: named only; the file never removes or replaces it
  // The line as given: the address it names, or for a line that is no
  // camera "?" and a digest of its text without accounts; empty: `key`.
  std::string mark;
  const std::string& Mark() const { return mark.empty() ? key : mark; }
};

struct Placement {
  std::vector<std::string> said;   // a line each, for the terminal
  std::vector<Remembered> memory;  // what the files placed, from now on
  bool changed = false;            // the records changed
};

// Gives the list's records the cameras given. `extras`, when not null, are
// the extra records in step with them (one each) and are kept so. `memory`
// is what the files placed before; `streamed` the identities of the cameras
// that streamed when the box last ran.
Placement PlaceCameras(std::vector<VANTREL_CONNECT_STRU>* records, std::vector<CameraExtraConnectDataST>* extras,
                       const std::vector<Remembered>& memory, const std::vector<GivenLine>& given,
                       const std::set<Identity>& streamed);

// The kept forms, a line each, fields separated by tabs:
//   memory     FILE LINE ADDRESS IP MAC INDEX [named]  (an earlier form: FILE LINE ADDRESS)
//              FILE LINE ADDRESS IP MAC INDEX placed|named MARK  (a line
//              that is not the address it keeps; ADDRESS empty: it placed
//              nothing; IP MAC INDEX empty: identity unknown)
//   streamed   IP MAC INDEX
//   given      FILE LINE TEXT
std::string MemoryText(const std::vector<Remembered>& memory);
std::vector<Remembered> ParseMemory(const std::string& text);
std::set<Identity> ParseIdentities(const std::string& text);
std::vector<GivenLine> ParseGiven(const std::string& text);

}  // namespace runcam
