#include "util/error.hpp"

namespace vorlami {

Error Error::context(std::string outer) const& {
  Error e;
  e.messages.clear();
  e.messages.reserve(messages.size() + 1);
  e.messages.push_back(std::move(outer));
  e.messages.insert(e.messages.end(), messages.begin(), messages.end());
  return e;
}

Error Error::context(std::string outer) && {
  messages.insert(messages.begin(), std::move(outer));
  return std::move(*this);
}

}  // namespace vorlami
