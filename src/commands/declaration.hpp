#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "commands/args.hpp"
#include "commands/command_table.hpp"
#include "commands/handler.hpp"
#include "commands/ipc_types.hpp"
#include "core/json_input.hpp"
#include "core/json_shape_ts.hpp"

// Each command is declared once, in its family's `<family>_contract.hpp`: its name, the record of
// its arguments (an input shape, `JsonInput`) and what it answers. The dispatcher's tables take
// the name and the argument reader from the declaration, and vorlik-contract-ts the front end's
// signature of `invoke`, so the two sides cannot drift apart.
namespace vorlik::commands {

// What a command answers while it is not built: the front end keeps its own guess
// (`web/src/api/pending.ts`) until the handler is written and the answer declared.
struct NotBuilt {};

template <typename Args, typename Answer>
struct CommandDeclaration {
  std::string_view name;
};

// The arguments of the commands that take none.
struct NoArgs {};

// The arguments of the commands that take one id alone.
struct ById {
  std::string id;
};
struct ByProjectId {
  std::string project_id;
};
struct ByThreadId {
  std::string thread_id;
};

// A stream the page opened for the command, carrying `Event`s.
template <typename Event>
struct EventChannel {
  std::shared_ptr<Channel> channel;
};

template <typename T>
struct IsEventChannel : std::false_type {};
template <typename Event>
struct IsEventChannel<EventChannel<Event>> : std::true_type {};

// One argument of the call into its member: refused in the argument error's words, naming the
// key. A missing required argument is refused at once, and a required record must be a map (or
// the array of its fields, when it has that form).
template <typename Field>
Arg<void> read_call_arg(const Call& call, const Field& field, typename Field::Member& out) {
  using Value = typename Field::Value;
  if constexpr (IsEventChannel<Value>::value) {
    out.channel = TRY(read_channel(call, field.key));
    return {};
  } else {
    const Json* value = find_arg(call, field.key);
    if constexpr (JsonInputRecord<Value> || SelfReadJson<Value>) {
      const bool array_form = ArrayFormInput<Value> && value != nullptr && value->is_array();
      if (value != nullptr && field.presence == Presence::required && !value->is_object() &&
          !array_form) {
        return reject_text(
            invalid_args(field.key, call.name, invalid_type_error(*value, "a map").reason));
      }
    }
    auto present = read_input_member(field, value, out);
    if (!present) return reject_text(invalid_args(field.key, call.name, present.error().reason));
    if (!*present) {
      return reject_text(invalid_args(field.key, call.name, missing_field_error(field.key).reason));
    }
    return {};
  }
}

// The call's arguments as the record declares them, read in declaration order; the first
// refusal answers the call.
template <JsonInputRecord Args>
Arg<Args> read_args(const Call& call) {
  Args args{};
  Arg<void> read;
  std::apply(
      [&](const auto&... field) {
        static_cast<void>(((read = read_call_arg(call, field, args.*field.member)) && ...));
      },
      JsonInput<Args>::fields);
  if (!read) return std::unexpected(std::move(read).error());
  return args;
}

template <auto Handle, typename Args>
Reply read_then_handle(const Call& call, const CommandEnv& env) {
  return Handle(TRY(read_args<Args>(call)), call, env);
}

// The dispatcher's entry of a declared command, served by `Handle(Args, const Call&, const
// CommandEnv&)`.
template <auto Handle, typename Args, typename Answer>
constexpr CommandSpec command(CommandDeclaration<Args, Answer> declaration,
                              Answered answered = Answered::task) {
  static_assert(!std::is_same_v<Answer, NotBuilt>, "declare what the command answers");
  return {declaration.name, answered, &read_then_handle<Handle, Args>};
}

// A declaration as the front end's generator and the contract's tests walk it.
struct DeclaredCommand {
  std::string_view name;
  // One "key: type" per argument.
  std::vector<std::string> (*arguments)(TsDeclarations& declarations);
  // Null while the command is not built.
  std::string (*answer)(TsDeclarations& declarations);
};

template <typename Args, typename Answer>
constexpr DeclaredCommand declared(CommandDeclaration<Args, Answer> declaration) {
  DeclaredCommand out{
      declaration.name,
      [](TsDeclarations& declarations) { return declarations.input_members<Args>(); }, nullptr};
  if constexpr (!std::is_same_v<Answer, NotBuilt>) {
    out.answer = [](TsDeclarations& declarations) { return declarations.type<Answer>(); };
  }
  return out;
}

// Every declared command, family by family.
std::span<const DeclaredCommand> declared_commands();

// The declared commands that no table holds yet; each leaves this list when its handler is
// added to its family's table.
std::span<const std::string_view> commands_not_built();

}  // namespace vorlik::commands

namespace vorlik {

template <>
struct JsonInput<commands::NoArgs> {
  static constexpr std::string_view name = "NoArgs";
  static constexpr auto fields = std::tuple{};
};

template <>
struct JsonInput<commands::ById> {
  static constexpr std::string_view name = "ById";
  static constexpr auto fields = std::tuple{input_field("id", &commands::ById::id)};
};

template <>
struct JsonInput<commands::ByProjectId> {
  static constexpr std::string_view name = "ByProjectId";
  static constexpr auto fields =
      std::tuple{input_field("projectId", &commands::ByProjectId::project_id)};
};

template <>
struct JsonInput<commands::ByThreadId> {
  static constexpr std::string_view name = "ByThreadId";
  static constexpr auto fields =
      std::tuple{input_field("threadId", &commands::ByThreadId::thread_id)};
};

template <typename Event>
struct JsonTs<commands::EventChannel<Event>> {
  static std::string declare(TsDeclarations& declarations) {
    return "Channel<" + declarations.type<Event>() + ">";
  }
};

}  // namespace vorlik
