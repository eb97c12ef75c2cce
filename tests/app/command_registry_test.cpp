/*
 * Drives the command registry the way a caller does: build a table, dispatch a name with JSON
 * arguments and a responder, then look at the reply. Answer supplies the responder and a promise,
 * so a test can block until a command on another thread has replied. The fixture owns the app,
 * state and runtime that each registry is built on, and these outlive the registries, which are
 * locals of the test bodies.
 */
#include "app/command_registry.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace corvalane {
namespace {

// Reports success for each emitted event and drops it, so commands can run without a window.
class SilentApp final : public AppHandle {
 public:
  Status emit(std::string_view, std::string) override { return {}; }
  std::filesystem::path resource_dir() const override { return "."; }
  std::filesystem::path data_dir() const override { return "."; }
};

// Collects what one responder delivers. The responder's callback holds a pointer to this object,
// so an Answer must stay in place and outlive its responder. It serves one reply: a second
// set_value on the promise would throw std::future_error.
struct Answer {
  std::promise<Reply> promise;
  int calls = 0;
  Responder responder() {
    return Responder([this](Reply reply) {
      ++calls;
      promise.set_value(std::move(reply));
    });
  }
};

class RegistryTest : public ::testing::Test {
 protected:
  SilentApp app;
  AppState state;
  // Declared last and so destroyed first, while the app and the state still exist.
  Runtime runtime;
};

TEST_F(RegistryTest, EachModeAnswersOnceOnItsThread) {
  const auto caller = std::this_thread::get_id();
  // Adds to the tag whether the body ran on the thread that dispatched it. Mode::immediate must
  // give ":caller", the other two modes ":pool".
  auto where = [caller](const std::string& tag) {
    return Result<std::string>(tag + (std::this_thread::get_id() == caller ? ":caller" : ":pool"));
  };
  CommandRegistry registry(
      {
          command("now", Mode::immediate, [&] { return where("now"); }),
          command("task", Mode::task, [&] { return where("task"); }),
          command("pool", Mode::task_pool, [&] { return where("pool"); }),
      },
      app, state, runtime);
  for (const char* name : {"now", "task", "pool"}) {
    Answer answer;
    Responder responder = answer.responder();
    ASSERT_TRUE(registry.dispatch_command(name, Json::object(), responder));
    // Blocks until the reply is there, whichever thread gives it.
    const Reply reply = answer.promise.get_future().get();
    EXPECT_EQ(reply.kind, Reply::Kind::json);
    // The body is JSON text, so the string result carries its own quotes: "now" gives "now:caller"
    // with the quotes included.
    EXPECT_EQ(reply.body, std::string("\"") + name + (std::string(name) == "now" ? ":caller\"" : ":pool\""));
    // Can be read without a lock: the count goes up before set_value, and get() returns after it.
    EXPECT_EQ(answer.calls, 1);
  }
}

TEST_F(RegistryTest, UnknownNamesAreNotHandledAndLeaveTheResponder) {
  CommandRegistry registry({command("list_crates", Mode::immediate, [] { return Status{}; })}, app, state, runtime);
  // Near misses in case, trailing space and length, plus the empty name: a name must match
  // exactly.
  for (const char* name : {"List_crates", "list_crates ", "list_crate", ""}) {
    Answer answer;
    // Declared after the answer and so destroyed before it. An unanswered responder replies when
    // it is dropped, and that late reply still needs the promise.
    Responder responder = answer.responder();
    EXPECT_FALSE(registry.dispatch_command(name, Json::object(), responder));
    EXPECT_FALSE(responder.answered());
  }
  EXPECT_EQ(command_not_found("List_crates"), "Command List_crates not found");
}

TEST_F(RegistryTest, ArgumentErrorStopsTheCommand) {
  int runs = 0;
  CommandRegistry registry({command(
                               "pair", Mode::task,
                               [&](const std::string&, std::uint64_t) {
                                 ++runs;
                                 return Status{};
                               },
                               arg<std::string>("a"), arg<std::uint64_t>("b"))},
                           app, state, runtime);
  Answer answer;
  Responder responder = answer.responder();
  // The first argument is good and the second is out of range, so the error shows that reading all
  // arguments comes before the command body.
  ASSERT_TRUE(registry.dispatch_command("pair", Json::parse(R"({"a":"x","b":-1})"), responder));
  const Reply reply = answer.promise.get_future().get();
  EXPECT_EQ(reply.kind, Reply::Kind::error);
  EXPECT_EQ(reply.body, "invalid args `b` for command `pair`: invalid value: integer `-1`, expected u64");
  EXPECT_EQ(runs, 0);
}

// An exception thrown on a pool thread has to become an error reply; otherwise the wait on the
// future below would not end with a reply. The text is "task failed: " followed by what().
TEST_F(RegistryTest, AFailingJobStillAnswers) {
  CommandRegistry registry(
      {command("boom", Mode::task_pool, []() -> Status { throw std::runtime_error("out of memory"); })}, app, state,
      runtime);
  Answer answer;
  Responder responder = answer.responder();
  ASSERT_TRUE(registry.dispatch_command("boom", Json::object(), responder));
  const Reply reply = answer.promise.get_future().get();
  EXPECT_EQ(reply.kind, Reply::Kind::error);
  EXPECT_EQ(reply.body, "task failed: out of memory");
}

TEST_F(RegistryTest, RawBytesAndNullAnswers) {
  CommandRegistry registry(
      {
          command("raw", Mode::immediate,
                  [] {
                    // The length is given because the first byte is zero: built from the bare
                    // literal, the string would be empty.
                    return Result<RawBytes>(RawBytes{std::string("\0\xff", 2), {}});
                  }),
          command("none", Mode::immediate, [] { return Status{}; }),
      },
      app, state, runtime);
  Answer raw;
  Responder raw_responder = raw.responder();
  ASSERT_TRUE(registry.dispatch_command("raw", Json::object(), raw_responder));
  const Reply bytes = raw.promise.get_future().get();
  EXPECT_EQ(bytes.kind, Reply::Kind::bytes);
  EXPECT_EQ(bytes.body, std::string("\0\xff", 2));
  Answer none;
  Responder none_responder = none.responder();
  ASSERT_TRUE(registry.dispatch_command("none", Json::object(), none_responder));
  // A command that returns a plain Status answers with JSON null on success.
  EXPECT_EQ(none.promise.get_future().get().body, "null");
}

// A dialog's command: started on the caller's thread with the asking
// window's label, answered once when the dialog responds; the responder
// holds no thread meanwhile.
TEST_F(RegistryTest, ALaterCommandAnswersOnceWhenItsWorkResponds) {
  // Keeps the responder alive after the command function has returned, as an open dialog would.
  std::optional<Responder> held;
  std::string window;
  CommandRegistry registry({command_answered_later("pick",
                                                   [&](CommandContext& context, Responder responder) {
                                                     window = context.window;
                                                     held = std::move(responder);
                                                   })},
                           app, state, runtime);
  Answer answer;
  Responder responder = answer.responder();
  ASSERT_TRUE(registry.dispatch_command("pick", Json::object(), responder, "projector"));
  EXPECT_EQ(window, "projector");
  EXPECT_EQ(answer.calls, 0);
  held->answer(Reply::json("null"));
  // The second answer must be dropped without reaching the callback, where set_value would throw.
  // The reply read below is therefore still the first one.
  held->answer(Reply::json("\"twice\""));
  EXPECT_EQ(answer.calls, 1);
  EXPECT_EQ(answer.promise.get_future().get().body, "null");
}

TEST_F(RegistryTest, TheTableHoldsEachNameOnce) {
  // Building a registry from the real table is itself the test for duplicates, since the
  // constructor throws std::logic_error on a repeated name, even when the modes differ.
  EXPECT_NO_THROW(CommandRegistry(command_table(), app, state, runtime));
  EXPECT_THROW(CommandRegistry({command("x", Mode::immediate, [] { return Status{}; }),
                                command("x", Mode::task, [] { return Status{}; })},
                               app, state, runtime),
               std::logic_error);
}

// The inner scope ends without an answer, so the error reply comes from the responder's
// destruction.
TEST(ResponderTest, ADroppedResponderStillAnswers) {
  std::optional<Reply> got;
  {
    Responder responder([&](Reply reply) { got = std::move(reply); });
  }
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->kind, Reply::Kind::error);
}

}  // namespace
}  // namespace corvalane
