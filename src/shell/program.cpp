/*
 * Runs the program as a small state machine: each pass of the loop enters one step, and the step
 * ends by throwing, which unwinds its stack before the next one starts. The catch clauses turn the
 * exception into the next step, or return the outcome for an exit or a hand-over.
 */
#include "shell/program.h"

#include <new>

#include "platform/services/error_code.h"
#include "toolkit/run_control.h"
#include "shell/main_menu.h"
#include "shell/report_error.h"
#include "shell/run_state.h"
#include "shell/startup.h"

namespace pyx {

ProgramOutcome RunPyx(Context& context, FailureNotes& notes) {
  enum class Step { StartUp, Menu, ReportError };
  Step step = Step::StartUp;
  RunState run;
  std::optional<PcKey> pendingKey;
  int16_t errorCode = 0;
  for (;;) {
    // Every failure from here on reaches ReportError: installing the handler is this catch.
    try {
      switch (step) {
        case Step::StartUp:
          // A restart begins with fresh state, so no port, description or pending key of the last
          // run carries over.
          run = RunState{};
          pendingKey.reset();
          StartUpSequence(context, run);
          // RunMainMenu is [[noreturn]], so control cannot fall into the next case.
          RunMainMenu(context, run);
        case Step::Menu:
          RunMainMenu(context, run, pendingKey);
        case Step::ReportError:
          ReportError(context, errorCode);
          // cppcheck-suppress unreachableCode ; kept as a guard
          step = Step::StartUp;  // ReportError ends in RestartProgram; this is only a guard
          break;
      }
    } catch (const RestartRequest&) {
      step = Step::StartUp;
    } catch (const MainMenuRequest& request) {
      step = Step::Menu;
      // Unlike a restart, this leaves run alone: the menu comes back with the same ports and
      // description.
      pendingKey = request.pendingKey;
    } catch (const ErrorCode& failure) {
      step = Step::ReportError;
      errorCode = failure.code();
      notes.Add(failure);
    } catch (const std::bad_alloc&) {
      step = Step::ReportError;
      errorCode = error::kOutOfMemory;
    } catch (const ExitRequest& exit) {
      return ProgramOutcome{ProgramOutcome::Kind::Exit, exit.status, {}};
    } catch (const HandOverRequest& handOver) {
      return ProgramOutcome{ProgramOutcome::Kind::HandOver, 0, handOver.program};
    }
  }
}

ProgramOutcome RunPyx(Context& context) {
  FailureNotes unread;
  return RunPyx(context, unread);
}

}  // namespace pyx
