/*
 * Shared helpers for the department chart's controller. They choose the property sheet caption
 * from the model's edit flag, mark a new link's "Text" children, record a property sheet run as
 * one history step, and tell the user about a failed undo or redo through the chart shell.
 */
#include "charts/views/controllershared.h"

#include "charts/shell/core/chartdialogs.h"
#include "charts/shell/core/chartshell.h"

#include "diagram/odcontroller.h"
#include "diagram/odmodel.h"
#include "diagram/odpropsheet.h"

#include <memory>

namespace tarnwick {

std::string ElementPropertiesCaption(const CODModel* model)
{
    // The diagram library's two captions, as the workflow chart's sheet has them.
    if (!model || model->GetEditC() != 0)
        return ODLoadString(OD_IDS_PROPERTIES);
    return ODLoadString(OD_IDS_PROPERTIES_READONLY);
}

void PrepareLinkLabels(CODController* controller, CODComponent* link)
{
    if (!link)
        return;
    for (int i = 0; i < link->GetChildCount(); ++i) {
        CODComponent* child = link->GetChild(i);
        if (!child)
            continue;
        if (controller)
            controller->RegisterComponent(child);
        if (child->GetName() != "Text")
            continue;
        const CODProperty* current = child->GetProperty(OD_PROP_TEXT);
        // A label with no text property gets a new integer property, which then receives the value
        // 1.
        std::unique_ptr<CODProperty> copy =
            current ? current->Clone() : std::make_unique<CODIntProperty>(OD_PROP_TEXT);
        copy->SetValue(1);
        child->SetProperty(*copy);
    }
}

int RunPropertiesStep(CODModel* model, CODComponentSet& selection, CODViewport& viewport,
                      const std::string& caption)
{
    // The command is made before the sheet runs, so it holds the components' state from before any
    // page changes them.
    std::unique_ptr<CODStateCommand> step;
    if (model)
        step = std::make_unique<CODStateCommand>(model, "Properties");
    const int result = ChartDialogs().RunProperties(selection, viewport, caption);
    // The step is executed whatever the sheet returned, so that changes confirmed in nested sheets
    // can still be undone. Without a model, nothing is recorded.
    if (step)
        model->ExecuteCommand(step.release());
    return result;
}

void TellHistoryFailure(bool undo, const std::string& cause)
{
    // own wording
    std::string text = undo ? "Не удалось отменить последнее действие." : "Не удалось повторить действие.";
    // An empty cause adds no line. Otherwise the cause stands on its own line between the failure
    // and the note that the step stayed in the list.
    if (!cause.empty())
        text += "\n" + cause;
    text += undo ? "\nДействие осталось в списке отмены." : "\nДействие осталось в списке повтора.";
    ChartShell().Message(text, "", ChartIcon::Stop);
}

} // namespace tarnwick
