// The one way a workflow chart reaches the database: from the save command,
// the close question and the reload question alike.
#pragma once

class CTarnwickModel;

namespace tarnwick {

// Told when a chart is not saved because the program works read-only.
inline constexpr const char* kReadOnlyNotice = "Режим \"только чтение\", диаграмма не будет сохранена";

// Told when a chart without document types is not saved (own wording).
inline constexpr const char* kEmptyChartNotice = "Диаграмма пуста и не будет сохранена в БД.";

enum class ChartSaveResult { Refused, Empty, CheckFailed, NotSaved, Saved };
// The save of a workflow chart: refused in read-only mode, nothing for a
// chart without document types (the user is told either), the integrity
// check first (a failed check leaves its marks on the elements), then the save.
ChartSaveResult SaveWorkflowChart(CTarnwickModel& model);

} // namespace tarnwick
