// What an undo answer says. The back end answers a partly failed undo as a successful call, with
// the errors in its text; the page must not show that as a success.

const WITH_ERRORS = /^Undid \d+ operations with \d+ errors\. Errors: /;

export type UndoOutcome = "success" | "error";

export function undoOutcome(answer: string): UndoOutcome {
  return WITH_ERRORS.test(answer) ? "error" : "success";
}
