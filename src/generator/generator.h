#pragma once
// The pulse generator started by the hand-over: reads "file" and makes the pulse train.

namespace pyx::generator {}
