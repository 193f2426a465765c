#pragma once
// The Describe form's layout: the window with the pulse train and the prompts, and its four
// fields, each taken with the entry field at its place.

#include <string>

#include "platform/pc/context.h"

namespace pyx {

enum class FormField { PulseDuration, InterPulseTime, Port, Answer };

// The mode indicator, the window and everything in it, fields empty.
void DrawDescribeForm(Console& console);

// Blanks the field and takes its text with the entry field: blanks at both ends removed, or the
// entry field's marks as it hands them back.
std::string TakeFormField(Context& context, FormField field);

// The field Up goes back to: the one above, the first staying where it is.
FormField PreviousField(FormField field);

}  // namespace pyx
