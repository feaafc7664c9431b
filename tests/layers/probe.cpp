// Compiled with one area's library alone: the header either lies within
// that area's reach or must not be found.
#include ZEL_LAYER_PROBE_HEADER
