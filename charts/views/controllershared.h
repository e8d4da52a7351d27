// What the department chart's controller keeps apart from its commands: the
// caption of the element property sheet and the preparation of a new link's
// "Text" label.
#pragma once

#include "diagram/odcomponent.h"

#include <string>

class CODController;
class CODModel;
class CODViewport;

namespace tarnwick {

// The caption the model's edit property chooses: its last flag set (or no
// such property) gives the library's plain properties caption, otherwise its
// read-only one.
std::string ElementPropertiesCaption(const CODModel* model);

// Registers a new link's children with the controller and gives each child
// named "Text" the value 1 in property 10, so that the label keeps its place
// on the link.
void PrepareLinkLabels(CODController* controller, CODComponent* link);

// Runs the element property sheet over the selection. Its pages change the
// components directly; whatever they changed becomes one step of the
// model's history, also when the sheet ends cancelled after a sheet opened
// from one of its pages was confirmed. IDOK when the sheet was confirmed.
int RunPropertiesStep(CODModel* model, CODComponentSet& selection, CODViewport& viewport,
                      const std::string& caption);

// Tells the user that an undo (or a redo) failed and its step stayed where it was.
void TellHistoryFailure(bool undo, const std::string& cause);

} // namespace tarnwick
