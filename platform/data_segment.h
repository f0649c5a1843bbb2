// The program's zero-filled data: module state that the run time clears when the program starts.
#pragma once

#include <cstddef>
#include <type_traits>

namespace platform {

// Called once per module, from a namespace-scope object in the module's source
// file, to enrol that module's state struct. Registration order does not matter:
// the run time only ever fills every enrolled area with zero bytes.
void RegisterData(void* data, std::size_t size);

// Called by the run time's start-up (and by PowerOn): every enrolled area becomes
// zero bytes, as DOS loaders and the run time left all uninitialised data.
void ZeroFillData();

// Enrols one module's state. The state must be plain bytes, so that zero-filling
// it is the same as value-initialising it.
template <class State>
class ModuleData {
  static_assert(std::is_trivially_copyable_v<State>, "module state must be plain data");

 public:
  explicit ModuleData(State& state) { RegisterData(&state, sizeof(State)); }
};

}  // namespace platform
