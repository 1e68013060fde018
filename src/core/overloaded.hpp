#pragma once

namespace vorlik {

// One visitor made of several lambdas, for std::visit over a variant.
template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};

}  // namespace vorlik
