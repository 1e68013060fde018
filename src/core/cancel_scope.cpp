#include "core/cancel_scope.hpp"

namespace vorlik {

CancelScope::CancelScope() = default;

// The callback runs at once when the parent is already cancelled, which is what makes the
// child born cancelled without a separate check.
CancelScope::CancelScope(std::stop_token parent)
    : parent_link_(
          std::make_unique<std::stop_callback<Forward>>(std::move(parent), Forward{source_})) {}

CancelScope::CancelScope(CancelScope&&) noexcept = default;
CancelScope& CancelScope::operator=(CancelScope&&) noexcept = default;
CancelScope::~CancelScope() = default;

}  // namespace vorlik
