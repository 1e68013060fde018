/*
 * Turns lower-level failures into AppError values and renders them as text; the stream operator
 * goes through debug_string, so printed and returned forms agree.
 */
#include "core/error.hpp"

#include <sstream>

#include "core/text.hpp"

namespace vorlik {

AppError app_error_from_db(std::string_view db_message) {
  return AppError{500, "Database error: " + std::string(db_message)};
}

AppError app_error_from_io(const std::error_code& error, std::string_view path) {
  if (error == std::errc::no_such_file_or_directory) {
    return AppError{404, "Path not found: " + std::string(path)};
  }
  // The system may refuse with either code, and both mean 403 here.
  if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted) {
    return AppError{403, "Path is not readable: " + std::string(path)};
  }
  if (error == std::errc::not_a_directory) {
    return AppError{400, "Not a directory: " + std::string(path)};
  }
  // Any other code keeps the system's own wording, and the path does not appear in the message.
  return AppError{500, error.message()};
}

std::string debug_string(const AppError& error) {
  return "AppError { status: " + std::to_string(error.status) +
         ", message: " + debug_quote(error.message) + " }";
}

std::ostream& operator<<(std::ostream& out, const AppError& error) {
  return out << debug_string(error);
}

}  // namespace vorlik
