#include "app/instance.h"

namespace fv {

void takeOverExistingInstance() {}
void watchQuitSignal(void*) {}

}  // namespace fv
