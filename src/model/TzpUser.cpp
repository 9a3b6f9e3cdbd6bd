#include "model/TzpUser.h"

std::string TzpUser::GetHeadName() const {
  return headIndex == 0 ? headName : "Head." + std::to_string(headIndex);
}
