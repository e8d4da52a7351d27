// The chart documents: a chart is loaded from the database for a key or read
// from a chart file (.wfa), which holds the model's archive alone.
#pragma once

#include "charts/documents/core/diagrammodel.h"
#include "diagram/odref.h"

#include <wx/docview.h>

#include <cstdint>
#include <string>
#include <utility>

class CBaseDiagramDoc : public wxDocument {
    wxDECLARE_DYNAMIC_CLASS(CBaseDiagramDoc);

public:
    CBaseDiagramDoc() = default;
    ~CBaseDiagramDoc() override;

    CDiagramModel* GetModel() const { return m_pModel.get(); }
    virtual bool OpenFromDB(std::int32_t key, const std::string& title, bool build);
    // Writes this document's own chart to the database: true only when the
    // save committed. The base document has nothing it could write.
    virtual bool SaveChartToDatabase();
    // The document file is exactly the model's archive.
    virtual void Serialize(CArchive& ar);

    // Whether closing asks to save the chart to a copy: the chart has that
    // copy and the copy does not hold what the chart shows.
    bool IsModified(CDiagramModel::Copy copy) const;
    // Any copy the chart has that does not hold what it shows.
    bool IsModified() const override;
    bool OnNewDocument() override;
    bool OnOpenDocument(const wxString& file) override;
    bool DeleteContents() override;
    // Asked before the document closes: false keeps it open.
    bool OnSaveModified() override;
    // Save as: the title proposed as a file name loses the characters a file
    // name cannot or should not hold, and is put back afterwards.
    bool SaveAs() override;
    // Names the chart anew, in its windows too and, while it is in front, in
    // the main window's caption.
    void Retitle(const wxString& title);

    // The title with blank, quotes, slashes, '#', '%' and ':' made '_' and
    // cut to 80 characters, when it holds one of the nine characters that
    // ask for it; otherwise the title unchanged.
    static std::string ProposedFileTitle(const std::string& title);

    // Whether the chart was last read from a file rather than opened from
    // the database for its key; a new document counts as read from a file.
    bool IsFromFile() const { return m_bFromFile != 0; }

protected:
    // The model the document shows, made by the document type; it may be
    // held elsewhere too (a viewport), the last holder frees it.
    void SetModel(CODRef<CDiagramModel> model) { m_pModel = std::move(model); }
    void SetFromFile(bool fromFile) { m_bFromFile = fromFile ? 1 : 0; }
    // The copies a chart has: rows in the database when it was opened for a
    // key; a file once it was read from or written to one, and the file a
    // chart that cannot go to the database can only go to.
    virtual bool HasCopy(CDiagramModel::Copy copy) const;
    bool DoSaveDocument(const wxString& file) override;
    bool DoOpenDocument(const wxString& file) override;
    // Drops the model (a failed load).
    void DropModel();
    // The answer to the save question is final for a closing document.
    void DiscardChanges();
    // The closing questions, one for each copy that does not hold what the
    // chart shows, the database's first: Yes saves to that copy, No goes on;
    // false (Cancel, or a save that failed) keeps the document open.
    bool AskDatabaseSave();
    bool AskFileSave();

private:
    std::uint8_t m_bFromFile = 1;
    CODRef<CDiagramModel> m_pModel;
};

class CTarnwickDoc : public CBaseDiagramDoc {
    wxDECLARE_DYNAMIC_CLASS(CTarnwickDoc);

public:
    CTarnwickDoc();
    CTarnwickModel* GetModel() const { return static_cast<CTarnwickModel*>(CBaseDiagramDoc::GetModel()); }
    // Refused in read-only mode; the integrity check first, then the save.
    bool SaveChartToDatabase() override;
};
