// The preview command of the example host.
#pragma once

int run_preview(int argc, char** argv);
