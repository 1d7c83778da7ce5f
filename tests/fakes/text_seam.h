// What the portable text tests need of the text services underneath, in either build: a gauge of
// the scratch blocks left allocated.
//
// The host build has these from its plain services (host_text_services.cpp); the win32 build runs
// the same tests on the product's Win32 services, with a walk of the process heap
// (tests/win32/text_seam.cpp).
#pragma once

// A count that grows by at least one for every scratch block not yet released. On the host it is
// exact; under Win32 other heap users may move it a little, so compare it over many calls.
long ScratchBlocksInUse();
