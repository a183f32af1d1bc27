// The sequence command of the example host.
#pragma once

int run_sequence(int argc, char** argv);
