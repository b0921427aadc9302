// The DLL's own thread-local storage (see ThreadLocal.cpp), ended by the entry point.
#pragma once

namespace korvan::com {

// Frees the calling thread's values, as the thread ends.
void EndThreadLocals();
// Frees every thread's values and the TLS slot, as the DLL unloads.
void FreeThreadLocals();

}  // namespace korvan::com
