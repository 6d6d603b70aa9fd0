// Must not compile: the same, making the seal as itself, but in no list.
#define KEEPING_WRITER_MAKES_ITS_SEAL
#include "alias_base.cpp"
