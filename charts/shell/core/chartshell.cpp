#include "charts/shell/core/chartshell.h"

namespace tarnwick {
namespace {

// Where no window can be shown: no question is answered yes, nothing is
// told or posted, and there is neither a connection nor the right to write.
class CQuietChartShell : public IChartShell {
public:
    bool AskYesNo(const std::string&) override { return false; }
    int AskYesNoCancel(const std::string&) override { return IDCANCEL; }
    void Message(const std::string&, const std::string&, ChartIcon) override {}
    void PostCommand(int) override {}
    bool SendCommand(int) override { return false; }
    bool IsReadOnly() const override { return true; }
    ado::_ConnectionPtr Connection() override { return nullptr; }
};

CQuietChartShell g_quietShell;
IChartShell* g_pDefaultShell = &g_quietShell;
IChartShell* g_pShell = nullptr;

} // namespace

IChartShell& ChartShell()
{
    return g_pShell ? *g_pShell : *g_pDefaultShell;
}

void SetChartShell(IChartShell* shell)
{
    g_pShell = shell;
}

void SetDefaultChartShell(IChartShell* shell)
{
    g_pDefaultShell = shell ? shell : &g_quietShell;
}

void ShowChartComError(const ado::_com_error& e)
{
    std::string text = e.Description().str();
    if (text.empty())
        text = e.ErrorMessage();
    ChartShell().Message(text, e.Source().str(), ChartIcon::Stop);
}

} // namespace tarnwick
