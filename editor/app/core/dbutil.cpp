/*
 * Gives dialogs and readers access to the application core's single database connection. Each fill
 * empties its list, gets the connection (which may reopen it), and adds rows with their item data.
 * The combo fills share one routine that reports COM errors, while the list-box fill stays silent
 * on errors. The blob helpers move bytes between one-dimensional byte SAFEARRAYs and new[]
 * buffers.
 */
#include "editor/app/core/dbutil.h"

#include "editor/app/core/editorcore.h"

#include <cstring>
#include <new>

namespace tarnwick {

using namespace ado;

namespace {

// Null without a core or while the connection stays closed. ConnectDB(FALSE) tries to open a
// closed connection, so a call here can reconnect and rerun the version and rights checks, and
// their messages still show.
_ConnectionPtr OpenConnection()
{
    CTarnwickAppCore* app = CTarnwickAppCore::Instance();
    if (!app)
        return nullptr;
    _ConnectionPtr connection = app->ConnectDB(FALSE);
    if (!connection || connection->GetState() == adStateClosed)
        return nullptr;
    return connection;
}

} // namespace

_RecordsetPtr OpenAppReader(const std::string& sql)
{
    _ConnectionPtr connection = OpenConnection();
    return connection ? OpenReader(connection, sql) : nullptr;
}

_ConnectionPtr ApplicationConnection()
{
    return OpenConnection();
}

namespace {

// The rows callback calls the given sink once per row. The list is emptied before connecting, so a
// failure leaves it empty, or, if an exception comes mid-read, holding the rows added so far.
BOOL fillCombo(IItemList& combo,
               const std::function<void(const _ConnectionPtr&,
                                        const std::function<void(const std::string&, std::optional<std::int32_t>)>&)>&
                   rows,
               std::int32_t selectData)
{
    combo.ResetContent();
    _ConnectionPtr connection = OpenConnection();
    if (!connection)
        return FALSE;
    try {
        rows(connection, [&](const std::string& text, std::optional<std::int32_t> data) {
            int index = combo.AddString(text);
            // A row without data gets no item data and is never selected. When several rows carry
            // selectData, the last of them stays selected.
            if (data) {
                combo.SetItemData(index, static_cast<std::uint32_t>(*data));
                if (*data == selectData)
                    combo.SetCurSel(index);
            }
        });
    } catch (const _com_error& e) {
        // The template table of a process may not exist.
        if (Dialect::IsUndefinedTable(e.SqlState()))
            Prompt().Message("Процесс не поддерживает работу с шаблонами документов!", {}, MessageIcon::None);
        else
            ShowComError(e);
        return FALSE;
    }
    return TRUE;
}

} // namespace

BOOL FillComboFromSQL(IItemList& combo, _variant_t sql, const char* textField, const char* dataField,
                      std::int32_t selectData)
{
    return fillCombo(
        combo,
        [&](const _ConnectionPtr& connection, const auto& each) {
            _RecordsetPtr rs = OpenReader(connection, sql);
            for (; !rs->IsEOF(); rs->MoveNext()) {
                const std::string text = static_cast<std::string>(rs->GetCollect(textField));
                // Without dataField no item carries data, so selectData never matches.
                each(text, dataField ? std::optional<std::int32_t>(rs->GetCollect(dataField).ToLong()) : std::nullopt);
            }
        },
        selectData);
}

BOOL FillComboFromRows(IItemList& combo, const std::function<void(const _ConnectionPtr&, const ItemRow&)>& rows,
                       std::int32_t selectData)
{
    return fillCombo(
        combo,
        [&](const _ConnectionPtr& connection, const auto& each) {
            rows(connection, [&](const std::string& text, std::int32_t data) { each(text, data); });
        },
        selectData);
}

// With one data field its value is stored whole; with none, the items carry no data. The first
// item is selected after a read that did not throw.
BOOL FillListBoxFromSQL(IItemList& list, _variant_t sql, const char* textField, const char* dataField1,
                        const char* dataField2)
{
    list.ResetContent();
    _ConnectionPtr connection = OpenConnection();
    if (!connection)
        return FALSE;
    try {
        _RecordsetPtr rs = OpenReader(connection, sql);
        while (!rs->IsEOF()) {
            int index = list.AddString(static_cast<std::string>(rs->GetCollect(textField)));
            if (dataField1 && dataField2) {
                // The first field fills the low 16 bits and the second the high 16 bits. Values 5
                // and 3 give 0x00030005, which is 196613; a value of -1 becomes 0xFFFF in its
                // half.
                auto low = static_cast<std::uint16_t>(rs->GetCollect(dataField1).ToShort());
                auto high = static_cast<std::uint16_t>(rs->GetCollect(dataField2).ToShort());
                list.SetItemData(index, static_cast<std::uint32_t>(low) | (static_cast<std::uint32_t>(high) << 16));
            } else if (dataField1) {
                list.SetItemData(index, static_cast<std::uint32_t>(rs->GetCollect(dataField1).ToLong()));
            }
            rs->MoveNext();
        }
        if (list.GetCount() > 0)
            list.SetCurSel(0);
    } catch (const _com_error&) {
        // The callers treat an empty list as the answer; the error is not shown.
        return FALSE;
    }
    return TRUE;
}

BOOL VariantToBuffer(_variant_t value, std::uint8_t** buffer, std::uint32_t* length)
{
    switch (value.vt) {
    // A NULL field, like any unlisted variant type, returns FALSE and leaves *buffer and *length
    // untouched.
    case VT_NULL:
        return FALSE;
    // An array with no element type counts as an empty blob: a null buffer and zero length.
    case VT_ARRAY:
    case VT_ARRAY | VT_NULL:
        *buffer = nullptr;
        *length = 0;
        return TRUE;
    case VT_ARRAY | VT_UI1: {
        // Only the first dimension's element count is read.
        std::uint32_t count = value.parray ? value.parray->rgsabound[0].cElements : 0;
        // At least one byte is allocated, so a byte array with zero elements still yields a
        // non-null buffer the caller must delete[].
        auto* data = new (std::nothrow) std::uint8_t[count ? count : 1];
        if (!data)
            return FALSE;
        if (count) {
            void* source = nullptr;
            SafeArrayAccessData(value.parray, &source);
            std::memcpy(data, source, count);
            SafeArrayUnaccessData(value.parray);
        }
        *buffer = data;
        *length = count;
        return TRUE;
    }
    default:
        return FALSE;
    }
}

_variant_t BufferToVariant(const std::uint8_t* buffer, std::uint32_t length)
{
    // The array has lower bound 0. With length zero no copy is made, so buffer may be null then.
    SAFEARRAYBOUND bound{length, 0};
    SAFEARRAY* array = SafeArrayCreate(VT_UI1, 1, &bound);
    if (array && length) {
        void* data = nullptr;
        SafeArrayAccessData(array, &data);
        std::memcpy(data, buffer, length);
        SafeArrayUnaccessData(array);
    }
    return _variant_t(array);
}

// The field's variant comes back unchanged unless it is NULL; only then is the default wrapped as
// a short, an int or a string.
_variant_t GetFieldValueShort(const _RecordsetPtr& rs, const _variant_t& field, std::int16_t def)
{
    _variant_t value = rs->GetCollect(field);
    return value.vt == VT_NULL ? _variant_t(static_cast<short>(def)) : value;
}

_variant_t GetFieldValueLong(const _RecordsetPtr& rs, const _variant_t& field, std::int32_t def)
{
    _variant_t value = rs->GetCollect(field);
    return value.vt == VT_NULL ? _variant_t(static_cast<int>(def)) : value;
}

_variant_t GetFieldValueString(const _RecordsetPtr& rs, const _variant_t& field, const std::string& def)
{
    _variant_t value = rs->GetCollect(field);
    return value.vt == VT_NULL ? _variant_t(def) : value;
}

void ShowComError(const _com_error& e)
{
    // Uses the COM description when it is non-empty, else the HRESULT's system text; the error
    // source is passed along with it.
    std::string text = e.Description().length() ? std::string(e.Description()) : e.ErrorMessage();
    Prompt().Message(text, e.Source(), MessageIcon::Error);
}

// Adds no surrounding quotes: it's becomes it''s.
std::string SqlQuote(const std::string& text)
{
    std::string quoted;
    for (char c : text) {
        quoted += c;
        if (c == '\'')
            quoted += '\'';
    }
    return quoted;
}

} // namespace tarnwick
