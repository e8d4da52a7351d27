/*
 * Builds and stores a department chart, where each node carries a department code, a parent code
 * and a comment, and each link joins a child node to its parent. A chart is read from or written
 * to the department store as one serialized blob, or rebuilt from department rows: one node per
 * row, and one link per row whose parent code matches another node. Arrange then places nodes as
 * trees in the code map's walk order, bends each four-point link into an elbow and sizes the sheet
 * to the nodes. A wait cursor is held around each database trip.
 */
#include "charts/documents/core/deptmodel.h"

#include "charts/documents/core/chartsave.h"
#include "charts/documents/core/deptstore.h"
#include "charts/elements/core/chartsymbols.h"
#include "charts/elements/ui/drawtext.h"
#include "charts/shell/core/chartshell.h"
#include "diagram/odcommand.h"
#include "diagram/odcontroller.h"

#include "afx/archive.h"
#include "afx/file.h"

#include <wx/app.h>
#include <wx/utils.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <set>

// On load, each Serialize below reads its own schema number back and does not check it.
IMPLEMENT_SERIAL(CADepartmentDiagramModel, CDiagramModel, VERSIONABLE_SCHEMA | 1)
IMPLEMENT_SERIAL(CADSubDivision, CODSymbolComponent, VERSIONABLE_SCHEMA | 1)
IMPLEMENT_SERIAL(CDWFLink, CODLinkComponent, VERSIONABLE_SCHEMA | 1)

std::uint8_t g_bShowDeptComments = 0;

using namespace tarnwick;

namespace {

// The wait cursor, when there is a program to show it.
struct WaitCursor {
    // With no wxApp the optional stays empty, so the model also runs where no busy cursor can be
    // shown; otherwise the cursor shows until the object leaves scope.
    WaitCursor()
    {
        if (wxTheApp)
            cursor.emplace();
    }
    std::optional<wxBusyCursor> cursor;
};

// Integer midpoint, rounding toward zero: left 3 and right 8 give x 5.
CPoint centreOf(const CRect& r)
{
    return CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

} // namespace

// ---------------------------------------------------------------- helpers

namespace tarnwick {

// Stores or replaces the node for a code and marks the walk order stale, even when an existing
// entry only had its node replaced, so the next Entries call rebuilds it.
void DepartmentCodeMap::SetAt(std::int32_t code, CADSubDivision* node)
{
    // The code is made unsigned before the shift, so negative codes land in a bucket too: codes 32
    // to 47 all shift to 2 and share bucket 2 % kBuckets, and -1 becomes 0x0FFFFFFF before the
    // modulo.
    auto& bucket = m_buckets[(static_cast<std::uint32_t>(code) >> 4) % kBuckets];
    m_dirty = true;
    for (auto& entry : bucket)
        if (entry.first == code) {
            entry.second = node;
            return;
        }
    // A new code goes to the front of its bucket, so within a bucket the codes added later come
    // first in Entries.
    bucket.insert(bucket.begin(), {code, node});
}

// Returns a cached flat copy of all buckets, bucket by bucket, and ArrangeNodes walks roots and
// children in this order. Every call returns the same member vector, whose contents the next call
// after a SetAt replaces.
const std::vector<std::pair<std::int32_t, CADSubDivision*>>& DepartmentCodeMap::Entries() const
{
    if (m_dirty) {
        m_walk.clear();
        for (const auto& bucket : m_buckets)
            m_walk.insert(m_walk.end(), bucket.begin(), bucket.end());
        m_dirty = false;
    }
    return m_walk;
}

// Registers the component and its direct children with the controller; grandchildren are not
// registered. With defaults the controller prepares the component first, and either pointer being
// null makes the call do nothing.
void PrepareDepartmentComponent(CODController* controller, CODComponent* component, bool defaults)
{
    if (!controller || !component)
        return;
    if (defaults)
        controller->PrepareComponent(component);
    controller->RegisterComponent(component);
    for (int i = 0; i < component->GetChildCount(); ++i)
        controller->RegisterComponent(component->GetChild(i));
}

// The caller takes the heap node; RebuildFromDB hands it to the model with AppendComponent.
CADSubDivision* NewDepartmentNode()
{
    auto* node = new CADSubDivision;
    LoadChartSymbol(*node, IDR_SYMBOL_DEPARTMENT);
    return node;
}

// The name goes into the label before the fit, so the symbol is sized to the new text.
void SetNewNodeData(CADSubDivision& node, std::int32_t code, std::int32_t parentCode, const std::string& name)
{
    node.SetData(code, parentCode, name);
    CTarnwickModel::FitSymbolToText(&node);
}

} // namespace tarnwick

// ---------------------------------------------------------------- node

void CADSubDivision::Serialize(CArchive& ar)
{
    // Base data first, then schema, code, parent code and comment; the load branch must read them
    // in exactly this order.
    CODSymbolComponent::Serialize(ar);
    if (ar.IsStoring()) {
        ar << std::int32_t{1} << m_nCode << m_nParentCode << m_strComment;
        return;
    }
    std::int32_t schema = 0;
    // The schema is read only to keep the stream in step.
    ar >> schema >> m_nCode >> m_nParentCode >> m_strComment;
}

void CADSubDivision::SerializeValues(CArchive& ar)
{
    CODSymbolComponent::SerializeValues(ar);
    ArchiveValues(ar, m_nCode, m_nParentCode, m_strComment);
}

void CADSubDivision::OnDraw(wxDC& dc)
{
    CODSymbolComponent::OnDraw(dc);
    // A node being dragged draws no comment.
    if (!GetModel() || !g_bShowDeptComments || GetStateValue() != 0 || m_strComment.empty())
        return;
    // The comment is drawn in a box directly below the symbol, as wide and as tall as the symbol:
    // bounds (10,20)-(110,60) give a box at (10,60) of 100 by 40.
    const CRect r = GetBounds();
    const int height = r.bottom - r.top;
    DrawMultiLineText(dc, wxRect(r.left, r.bottom, r.right - r.left, height), m_strComment, this);
}

bool CADSubDivision::OnDoubleClick(std::uint32_t, const CPoint&)
{
    // Posts the properties command through the shell; returning true marks the double click as
    // handled.
    ChartShell().PostCommand(ID_OD_PROPERTIES);
    return true;
}

void CADSubDivision::SetData(std::int32_t code, std::int32_t parentCode, const std::string& name)
{
    // The name shows in the child text called DocState; a symbol without that child keeps its code
    // and parent but shows no name.
    SetChildText("DocState", name);
    m_nCode = code;
    m_nParentCode = parentCode;
}

// Only the first child with that name is looked at: if it is not a text component, or no child has
// the name, nothing changes.
void CADSubDivision::SetChildText(const std::string& childName, const std::string& text)
{
    for (int i = 0; i < GetChildCount(); ++i)
        if (CODComponent* c = GetChild(i); c && c->GetName() == childName) {
            if (auto* label = dynamic_cast<CODTextComponent*>(c))
                label->SetText(text);
            return;
        }
}

// When no text child of that name is found, text keeps the value the caller passed in.
void CADSubDivision::GetChildText(const std::string& childName, std::string& text) const
{
    for (int i = 0; i < GetChildCount(); ++i)
        if (CODComponent* c = GetChild(i); c && c->GetName() == childName) {
            if (auto* label = dynamic_cast<CODTextComponent*>(c))
                text = label->GetText();
            return;
        }
}

// ---------------------------------------------------------------- link

void CDWFLink::Serialize(CArchive& ar)
{
    CODLinkComponent::Serialize(ar);
    if (ar.IsStoring()) {
        // Only a schema number follows the base data; the nodes recorded by AcceptConnection are
        // not stored.
        ar << std::int32_t{1};
        return;
    }
    std::int32_t schema = 0;
    ar >> schema;
}

void CDWFLink::OnCreateLine()
{
    CODLinkComponent::OnCreateLine();
    // Each line the base builds for this link gets end decoration 20.
    SetEndDecoration(20);
}

bool CDWFLink::OnDoubleClick(std::uint32_t, const CPoint&)
{
    ChartShell().PostCommand(ID_OD_PROPERTIES);
    return true;
}

// After the base check, the source end accepts any department node and the target end accepts any
// department node other than the one last accepted at the source end; each accepted node is
// remembered. A missing port, a port owned by this link, or any other end is refused.
bool CDWFLink::AcceptConnection(CODPortComponent* ownEnd, CODPortComponent* otherPort)
{
    if (!CODLinkComponent::AcceptConnection(ownEnd, otherPort))
        return false;
    CODComponent* other = otherPort ? otherPort->GetOwner() : nullptr;
    if (!other || other == this)
        return false;
    auto* node = dynamic_cast<CADSubDivision*>(other);
    if (ownEnd && ownEnd == GetSourcePort()) {
        if (!node)
            return false;
        m_pSourceNode = node;
        return true;
    }
    if (ownEnd && ownEnd == GetTargetPort()) {
        if (!node || node == m_pSourceNode)
            return false;
        m_pTargetNode = node;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- model

void CADepartmentDiagramModel::Serialize(CArchive& ar)
{
    // The base call goes straight to CODModel::Serialize; schema 1 and the two values follow it
    // and are read back in the same order.
    CODModel::Serialize(ar);
    if (ar.IsStoring()) {
        ar << std::int32_t{1} << GetValue1() << GetValue2();
        return;
    }
    std::int32_t schema = 0, value1 = 0, value2 = 0;
    ar >> schema >> value1 >> value2;
    SetValue1(value1);
    SetValue2(value2);
}

void CADepartmentDiagramModel::readStoredChart(const std::vector<std::uint8_t>& bytes)
{
    // Read into a scratch model first: a damaged value leaves this chart empty.
    {
        CADepartmentDiagramModel scratch;
        CMemFile file(bytes);
        CArchive ar(&file, CArchive::load);
        scratch.Serialize(ar);
    }
    // Each pass gets its own memory file and archive, so the second read starts again at the first
    // byte.
    CMemFile file(bytes);
    CArchive ar(&file, CArchive::load);
    Serialize(ar);
}

bool CADepartmentDiagramModel::LoadFromDB(std::int32_t key, bool build)
{
    // The base records the key first, so GetKey holds it for later saves even when no chart is
    // stored; the old components go before anything is read.
    CDiagramModel::LoadFromDB(key, build);
    RemoveAllComponents();
    WaitCursor wait;
    std::vector<std::uint8_t> bytes;
    try {
        std::optional<std::vector<std::uint8_t>> stored = DepartmentStore(ChartShell().Connection()).ReadChart(key);
        // No stored chart counts as success with an empty chart, and the modified flag is left as
        // it was.
        if (!stored)
            return true;
        bytes = std::move(*stored);
    } catch (const ado::_com_error& e) {
        ShowChartComError(e);
        return false;
    }
    try {
        readStoredChart(bytes);
    } catch (...) {
        // Any throw from reading, not only an archive error, empties the model again, since the
        // second pass may have read part of the chart.
        RemoveAllComponents();
        ChartShell().Message("Ошибка чтения данных!", "", ChartIcon::None);
        return false;
    }
    // Cleared only after a full read, so the freshly loaded chart is not reported as changed.
    SetModified(false);
    return true;
}

// Writes the whole model as one blob under its key; nothing is written while the shell is
// read-only.
bool CADepartmentDiagramModel::SaveToDB()
{
    if (ChartShell().IsReadOnly()) {
        ChartShell().Message(kReadOnlyNotice, "", ChartIcon::Exclamation);
        return false;
    }
    WaitCursor wait;
    try {
        CMemFile file;
        {
            CArchive ar(&file, CArchive::store);
            Serialize(ar);
            // Flushed inside the inner scope so the archive has written all its bytes and closed
            // before Detach takes the buffer.
            ar.Flush();
        }
        DepartmentStore(ChartShell().Connection()).WriteChart(GetKey(), file.Detach());
    } catch (const ado::_com_error& e) {
        ShowChartComError(e);
        return false;
    }
    // Cleared with kDatabase only once the store call returned without a COM error.
    SetModified(false, kDatabase);
    return true;
}

bool CADepartmentDiagramModel::RebuildFromDB(CODController* controller)
{
    // Rebuilds from department rows instead of the stored blob: every component is dropped, then
    // each row gets a node that is named, fitted, appended and prepared with controller defaults.
    DeleteContents();
    WaitCursor wait;
    try {
        DepartmentStore(ChartShell().Connection()).ReadDepartments(GetKey(), [&](const DepartmentRow& row) {
            CADSubDivision* node = NewDepartmentNode();
            SetNewNodeData(*node, row.code, row.parent, row.name);
            AppendComponent(node);
            PrepareDepartmentComponent(controller, node, true);
        });

        // Links are made only after all rows are in, so a child read before its parent still finds
        // it; this pairwise scan is quadratic in the component count.
        CODComponentSet* components = GetComponents();
        const int count = components->GetSize();
        for (int i = 0; i < count; ++i) {
            auto* child = dynamic_cast<CADSubDivision*>(components->GetAt(i));
            // Parent code -1 marks a root and gets no link. A parent code that matches no node
            // gets none either, and when several nodes share the code only the first in component
            // order is linked.
            if (!child || child->GetParentCode() == -1)
                continue;
            for (int j = 0; j < count; ++j) {
                auto* parent = dynamic_cast<CADSubDivision*>(components->GetAt(j));
                if (!parent || parent->GetCode() != child->GetParentCode())
                    continue;
                // The link runs from the child's port to the parent's port and is prepared without
                // controller defaults.
                auto* link = new CDWFLink;
                link->SetupLink(child->GetPort(), parent->GetPort());
                PrepareDepartmentComponent(controller, link, false);
                AppendComponent(link);
                // Copies of the two ends are put between them to give the four points ArrangeLinks
                // needs: ends (10,90) and (10,30) become (10,90), (10,90), (10,30), (10,30).
                const CPoint from = link->GetPoint(0), to = link->GetPoint(1);
                link->InsertPoint(1, from);
                link->InsertPoint(2, to);
                break;
            }
        }
        UpdateAllComponents();
        return true;
    } catch (const ado::_com_error& e) {
        ShowChartComError(e);
        return false;
    } catch (...) {
        // The rebuild begins no transaction and every other one ends with
        // its scope, so the rollback a failure here calls for has nothing to
        // roll back: it fails, and says so.
        ChartShell().Message("Error CADepartmentDiagramModel", "", ChartIcon::None);
        return false;
    }
}

void CADepartmentDiagramModel::Arrange(CODController* controller, const ArrangeChoice& choice)
{
    // The spacings are kept on the model for ArrangeNodes; the cast cuts off any fraction.
    m_nHorzSpace = static_cast<std::int32_t>(choice.horzSpace);
    m_nVertSpace = static_cast<std::int32_t>(choice.vertSpace);
    // The command is made before any step runs and given to ExecuteCommand after all the chosen
    // steps, so they go through as one command named Arrange; release hands its ownership over.
    auto step = std::make_unique<CODStateCommand>(this, "Arrange");
    if (choice.arrangeNodes)
        ArrangeNodes(controller);
    if (choice.arrangeLinks)
        ArrangeLinks(controller);
    if (choice.fitSheet)
        FitExtent(controller);
    ExecuteCommand(step.release());
}

bool CADepartmentDiagramModel::ArrangeNodes(CODController*)
{
    // Only department nodes take part, and links follow their ports. When a code is duplicated,
    // only the last node with that code is kept, so the others are never placed.
    DepartmentCodeMap map;
    CODComponentSet* components = GetComponents();
    for (int i = 0; i < components->GetSize(); ++i)
        if (auto* node = dynamic_cast<CADSubDivision*>(components->GetAt(i)))
            map.SetAt(node->GetCode(), node);
    const auto& entries = map.Entries();

    // Each node moves at most once: a department of code 0 below a root of
    // parent code 0 would otherwise place the two in turn for ever.
    std::set<CADSubDivision*> placed;
    // Moves a node so that its centre lands on (x, y), using MoveComponents on a one-node set, and
    // marks the node placed.
    auto moveCentreTo = [this, &placed](CADSubDivision* node, int x, int y) {
        const CPoint centre = centreOf(node->GetBounds());
        CODComponentSet set;
        set.Add(node);
        MoveComponents(set, x - centre.x, y - centre.y);
        placed.insert(node);
    };
    // True when any entry names this node's code as its parent.
    auto hasChildren = [&entries](const CADSubDivision* node) {
        return std::any_of(entries.begin(), entries.end(),
                           [node](const auto& e) { return e.second->GetParentCode() == node->GetCode(); });
    };
    // Children side by side one column apart, each child's subtree filling
    // the columns from its own to the right before the next sibling.
    std::function<bool(CADSubDivision*, int*, int*, int*)> placeChildren = [&](CADSubDivision* parent, int* px,
                                                                                int* py, int* pMaxY) {
        // With horizontal space 100 and vertical space 80, a parent at x 60 with level 120 puts
        // child A at (60,120) and A's child A1 at (60,200). A1's column 60 is then A's last, so
        // the next child B goes to (160,120). On return *px is 160, the last column used, and
        // *pMaxY is 200, the deepest level reached.
        int cx = *px;
        const int cy = *py;
        bool found = false;
        for (const auto& [code, node] : entries) {
            if (node == parent || node->GetParentCode() != parent->GetCode() || placed.count(node))
                continue;
            found = true;
            moveCentreTo(node, cx, cy);
            if (hasChildren(node)) {
                *py += m_nVertSpace;
                placeChildren(node, &cx, py, pMaxY);
                *py -= m_nVertSpace;
            }
            // After a subtree, cx is that subtree's last column, so this step starts the next
            // sibling in the first free column.
            cx += m_nHorzSpace;
        }
        *px = cx - m_nHorzSpace;
        *pMaxY = std::max(*pMaxY, *py);
        return found;
    };

    // A department of parent code 0 is drawn below the department of code 0
    // its link goes to, when there is one: the other roots' trees are laid
    // out first, and a department of parent code 0 that none of them reached
    // is a root of its own after them.
    const auto zero = std::find_if(entries.begin(), entries.end(), [](const auto& e) { return e.first == 0; });
    // The first entry with code 0 in walk order, if there is one.
    const CADSubDivision* zeroNode = zero != entries.end() ? zero->second : nullptr;
    auto isRoot = [zeroNode](const CADSubDivision* node, bool underZeroToo) {
        const std::int32_t parent = node->GetParentCode();
        return parent == -1 || (parent == 0 && (underZeroToo || !zeroNode || zeroNode == node));
    };
    // Roots start half a space from the top and go one vertical space apart. After a tree with
    // children, y is raised to that tree's deepest level and one more space is added: a root at 40
    // whose deepest level is 200 puts the next root at 360.
    int y = -(m_nVertSpace / 2);
    for (const bool underZeroToo : {false, true})
        for (const auto& [code, node] : entries) {
            if (!isRoot(node, underZeroToo) || placed.count(node))
                continue;
            y += m_nVertSpace;
            const CRect r = node->GetBounds();
            // A root's centre x is its own width, so its left edge sits half a width from the
            // sheet's left edge; its first child starts in the same column.
            int x = r.right - r.left;
            moveCentreTo(node, x, y);
            int level = y + m_nVertSpace;
            if (placeChildren(node, &x, &level, &y))
                y += m_nVertSpace;
        }
    return true;
}

void CADepartmentDiagramModel::ArrangeLinks(CODController*)
{
    // Only links with exactly four points, as RebuildFromDB makes them, and with both ends joined
    // are bent.
    CODComponentSet* components = GetComponents();
    for (int i = 0; i < components->GetSize(); ++i) {
        auto* link = dynamic_cast<CODLinkComponent*>(components->GetAt(i));
        if (!link || link->GetPointCount() != 4)
            continue;
        CODPortComponent* sourcePort = link->GetSourceJoin();
        CODPortComponent* targetPort = link->GetTargetJoin();
        if (!sourcePort || !targetPort || !link->GetSourceComponent() || !link->GetTargetComponent())
            continue;
        const CPoint s = sourcePort->GetLocation(), e = targetPort->GetLocation();
        // The two inner points move to the half height between the ports, making a vertical,
        // horizontal, vertical elbow: ports (160,100) and (60,60) give bends (160,80) and (60,80).
        const int m = s.y + (e.y - s.y) / 2;
        link->MovePoint(2, CPoint(e.x, m));
        link->MovePoint(1, CPoint(s.x, m));
        link->OnPortMoved(link->GetSourcePort(), 0, 0);
        link->OnPortMoved(link->GetTargetPort(), 0, 0);
    }
}

// Fits every department node, then repaints once at the end rather than once per node.
void CADepartmentDiagramModel::FitNodesToText()
{
    CODComponentSet* components = GetComponents();
    for (int i = 0; i < components->GetSize(); ++i)
        if (auto* node = dynamic_cast<CADSubDivision*>(components->GetAt(i)))
            CTarnwickModel::FitSymbolToText(node);
    UpdateAllComponents();
}

void CADepartmentDiagramModel::FitExtent(CODController*)
{
    // The maxima start from zero, so points left of or above the origin never shrink the sheet
    // below 50 by 50, which is the size an empty chart gets.
    int maxX = 0, maxY = 0;
    CODComponentSet* components = GetComponents();
    for (int i = 0; i < components->GetSize(); ++i) {
        auto* node = dynamic_cast<CADSubDivision*>(components->GetAt(i));
        if (!node)
            continue;
        for (const CPoint& p : node->GetPoints(true)) {
            maxX = std::max(maxX, p.x);
            maxY = std::max(maxY, p.y);
        }
    }
    // Leaves a 50-unit margin right of and below the farthest node point; links are not measured.
    SetSize(CSize(maxX + 50, maxY + 50));
}
