#pragma once

// The delete confirmation of grids and navigators: a modal "Confirm" box with the question
// "Delete record?", OK (the default) and Cancel (also Esc), centred on the screen.
// True only for OK.
bool ConfirmDelete();
