// The shared library carries the readers and helpers of this folder whole;
// its exported entry points build on them.
