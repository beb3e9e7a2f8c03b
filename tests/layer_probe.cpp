// Compiled against one layer's library with a header of a layer it must not
// see (LAYER_PROBE_HEADER): the build of this file has to fail on that
// include.
#include LAYER_PROBE_HEADER
