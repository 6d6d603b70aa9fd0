#pragma once
// libKorStreamParser loaded with dlopen, its entry points looked up by the
// names an outside caller uses (plain C names for the parser, type-encoded
// names for the demultiplexer).

#include <dlfcn.h>

#include <string>

#include "KorStreamParser.h"

namespace kortest {

struct KorLibrary {
  void* handle = nullptr;
  std::string error;
  int (*StreamParser)(unsigned char*, unsigned int, StreamInfo*) = nullptr;
  int (*StreamParserV2)(unsigned char*, unsigned int, StreamInfoV2*) = nullptr;
  IStreamDemux* (*CreateDemuxer)(DEMUXERPARAMS*, unsigned long) = nullptr;
  int (*ReleaseDemuxer)(void*, DEMUXERPARAMS*, unsigned long) = nullptr;

  bool ok() const { return error.empty(); }

  explicit KorLibrary(const char* path) {
    handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* e = dlerror();
      error = e ? e : "dlopen failed";
      return;
    }
    Find(StreamParser, "StreamParser");
    Find(StreamParserV2, "StreamParserV2");
    Find(CreateDemuxer, "_Z13CreateDemuxerP13DEMUXERPARAMSm");
    Find(ReleaseDemuxer, "_Z14ReleaseDemuxerPvP13DEMUXERPARAMSm");
  }
  ~KorLibrary() {
    if (handle) dlclose(handle);
  }
  KorLibrary(const KorLibrary&) = delete;
  KorLibrary& operator=(const KorLibrary&) = delete;

  bool Has(const char* symbol) const { return handle && dlsym(handle, symbol) != nullptr; }

 private:
  template <class F>
  void Find(F& f, const char* name) {
    void* p = dlsym(handle, name);
    if (p == nullptr) error += std::string("missing ") + name + "; ";
    f = reinterpret_cast<F>(p);
  }
};

// The library under test, loaded once per program.
inline const KorLibrary& Library() {
  static KorLibrary lib(KORSTREAMPARSER_PATH);
  return lib;
}

}  // namespace kortest
