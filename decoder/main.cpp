// zarnu: the decoder process. Its one argument is the decimal handle of the
// control block it works through.
#include "decoder_state.h"

int main(int argc, char** argv) { return zarnu::run_zarnu(argc, argv); }
