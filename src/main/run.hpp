// The run: start-up, argument scan and the fixed sequence of phases.
#pragma once

namespace gridmorph {

[[noreturn]] void run(int argc, char** argv);

}  // namespace gridmorph
