/*
 * Keeps the archive on a PostgreSQL server. PostgresDialect tells SqlArchiveStore how to connect,
 * what the layout's steps are, how to take the advisory lock they run under, which SQL fragments
 * to use, and how to word failures. The writes shown here go through the server functions
 * zora_add_download and zora_add_report, which stamp each row and append it to a hash chain under
 * chain_head's row lock. zora_schema holds the layout's version, which AfterOpen compares with the
 * number of steps: it upgrades a server below that number and refuses one above it. A download's
 * records and damaged pieces travel as array literals, one per column, built by ArrayLiteral and
 * DownloadArrays.
 */
#include "archive/postgresstore.h"

#include "archive/storecommon.h"
#include "platform/workstation.h"

#include <QDeadlineTimer>
#include <QThread>
#include <QVariant>

#include <utility>

namespace zora {

namespace {

// Held for the layout's creation or upgrade only; any 64-bit number no other program uses.
constexpr qint64 kLayoutLock = 0x5A4F52412D415243; // "ZORA-ARC"

// A column of values as the server's array input reads it, bound as one text: byte strings in
// hex ("\\x..." inside double quotes), texts quoted, numbers or NULL.
class ArrayLiteral {
public:
    // Starts with 64 KiB reserved; the text grows past that as needed.
    ArrayLiteral() { text_.reserve(1 << 16); }
    // The element is a quoted backslash pair, x, then lowercase hex, e.g. "\\x410d" for bytes 41
    // 0D: the array parser turns the doubled backslash into one, and the bytea input then reads
    // \x410d as those two bytes.
    void AddBytes(const QByteArray& b) {
        Next();
        text_ += "\"\\\\x";
        text_ += b.toHex();
        text_ += '"';
    }
    // Every text is quoted, so empty strings, commas, braces and the word NULL stay texts. Inside,
    // each double quote and backslash of the UTF-8 bytes gets a backslash before it: a"b becomes
    // "a\"b". Bytes of multi-byte characters are never a quote or a backslash, so they pass
    // unchanged.
    void AddText(const QString& t) {
        Next();
        text_ += '"';
        for (const char c : t.toUtf8()) {
            if (c == '"' || c == '\\')
                text_ += '\\';
            text_ += c;
        }
        text_ += '"';
    }
    // An absent value is written as the bare word NULL, which the array parser takes as a null
    // element, e.g. for a record with no hundredths.
    void AddNumber(std::optional<qint64> n) {
        Next();
        text_ += n ? QByteArray::number(*n) : QByteArray("NULL");
    }
    // With no element the text is "{}", an empty array, which zora_add_download counts as
    // cardinality 0; otherwise the closing brace is added, so 1, 2 and an absent value give
    // "{1,2,NULL}".
    QString Text() const { return QString::fromUtf8(text_.isEmpty() ? QByteArray("{}") : text_ + '}'); }

private:
    // The first element opens the brace, and each later one is preceded by a comma.
    void Next() { text_ += text_.isEmpty() ? '{' : ','; }
    // Stays empty until the first element, which is how Text() recognises an empty array.
    QByteArray text_;
};

// The argument types of the two functions the PCs call, as GRANT and REVOKE name them.
#define ZORA_ADD_DOWNLOAD_ARGS                                                                              \
    "uuid, text, text, bigint, bigint, integer, text, text, bytea, bytea, bytea, bytea, bytea, bytea, integer," \
    " integer, bytea, bytea[], bytea[], bytea[], bytea[], bytea[], bytea[], bytea[], integer[], bigint[],"     \
    " bytea[], integer[], integer[], text[]"
// Must list zora_add_report's parameter types in the order the step below declares them. REVOKE,
// GRANT and regprocedure name a function by its argument types, so a list that differs names no
// function and makes the statement fail.
#define ZORA_ADD_REPORT_ARGS "uuid, bigint, uuid, text, text, bigint, bytea"

// The layout's steps, its version in the table zora_schema; "<schema>" stands for the schema the
// tables are in (LayoutStatement), so that every name inside the functions is qualified.
const QList<QStringList>& layoutSteps() {
    // Each inner list is one layout step, its statements run in order. The layout's version is
    // compared with the number of lists, so a server already at version n is not taken through the
    // first n steps again, and a change belongs in a new list appended at the end. The first two
    // steps use plain names found through the search path; later ones write <schema>, which
    // LayoutStatement replaces. Constraints added NOT VALID bind new rows only. The second step
    // reads records_before back only from notes of exactly "depois de N testes" with 1 to 9
    // digits: "depois de 12 testes" gives 12.
    static const QList<QStringList> steps = {
        {
            QStringLiteral("CREATE TABLE downloads ("
                           " id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
                           " uid uuid NOT NULL UNIQUE,"
                           " computer text NOT NULL, os_user text NOT NULL,"
                           " archived_at timestamptz NOT NULL DEFAULT now(),"
                           " started_ms bigint NOT NULL, ended_ms bigint NOT NULL,"
                           " utc_offset_s integer NOT NULL,"
                           " date_typed text NOT NULL, port text NOT NULL,"
                           " ident_answer bytea NOT NULL,"
                           " model bytea NOT NULL, serial bytea NOT NULL,"
                           " software bytea NOT NULL, hardware bytea NOT NULL,"
                           " total_answer bytea NOT NULL,"
                           " announced integer NOT NULL, received integer NOT NULL,"
                           " outcome integer NOT NULL,"
                           " raw_stream bytea NOT NULL)"),
            QStringLiteral("CREATE INDEX downloads_serial ON downloads(serial)"),
            QStringLiteral("CREATE INDEX downloads_started ON downloads(started_ms)"),
            QStringLiteral("CREATE INDEX downloads_computer ON downloads(computer)"),
            QStringLiteral("CREATE TABLE records ("
                           " download_id bigint NOT NULL REFERENCES downloads(id),"
                           " seq integer NOT NULL,"
                           " raw bytea NOT NULL, number bytea NOT NULL, kind bytea NOT NULL,"
                           " value_text bytea NOT NULL, time bytea NOT NULL, date bytea NOT NULL,"
                           " mode_text bytea NOT NULL, hundredths integer,"
                           " PRIMARY KEY (download_id, seq))"),
            QStringLiteral("CREATE TABLE reports ("
                           " id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
                           " uid uuid NOT NULL UNIQUE,"
                           " download_id bigint NOT NULL REFERENCES downloads(id),"
                           " computer text NOT NULL,"
                           " path text NOT NULL, written_ms bigint NOT NULL,"
                           " size bigint NOT NULL, sha256 bytea NOT NULL, bytes bytea NOT NULL)"),
            QStringLiteral("CREATE INDEX reports_download ON reports(download_id, id)"),
            QStringLiteral("CREATE INDEX reports_sha256 ON reports(sha256)"),
            // pieces of a record stream that arrived damaged, as the local file keeps them
            QStringLiteral("CREATE TABLE stream_faults ("
                           " download_id bigint NOT NULL REFERENCES downloads(id),"
                           " seq integer NOT NULL,"
                           " stream_offset bigint NOT NULL,"
                           " bytes bytea NOT NULL, line_errors integer NOT NULL DEFAULT 0,"
                           " note text NOT NULL DEFAULT '',"
                           " PRIMARY KEY (download_id, seq))"),
        },
        {
            // Where a damaged piece stood among the records, as a number of its own. Pieces kept
            // before read it back from their note ("depois de N testes"); 0 where the note says
            // nothing of it. The one change to rows ever made, by the layout's owner, once.
            QStringLiteral("ALTER TABLE stream_faults ADD COLUMN records_before integer NOT NULL DEFAULT 0"),
            QStringLiteral("UPDATE stream_faults SET records_before ="
                           " substring(note from '^depois de ([0-9]{1,9}) testes$')::integer"
                           " WHERE note ~ '^depois de [0-9]{1,9} testes$'"),
        },
        {
            // The server stamps, the PC declares. What the server sets itself: when a row
            // arrived, the role that sent it, from where, and the SHA-256 of the stream; rows
            // kept before this step are marked as not stamped.
            QStringLiteral("ALTER TABLE <schema>.downloads ADD COLUMN stream_sha256 bytea,"
                           " ADD COLUMN sent_by text, ADD COLUMN sent_from inet,"
                           " ADD COLUMN stamped boolean NOT NULL DEFAULT false"),
            QStringLiteral("UPDATE <schema>.downloads SET stream_sha256 = pg_catalog.sha256(raw_stream)"),
            QStringLiteral("ALTER TABLE <schema>.downloads ALTER COLUMN stream_sha256 SET NOT NULL"),
            QStringLiteral("ALTER TABLE <schema>.reports ADD COLUMN archived_at timestamptz,"
                           " ADD COLUMN sent_by text, ADD COLUMN sent_from inet,"
                           " ADD COLUMN stamped boolean NOT NULL DEFAULT false"),
            // What a row may hold. Rows kept before are left as they were (NOT VALID): the
            // chain vouches for them from this step on.
            QStringLiteral(
                "ALTER TABLE <schema>.downloads"
                " ADD CONSTRAINT downloads_id_positive CHECK (id > 0) NOT VALID,"
                " ADD CONSTRAINT downloads_outcome_known CHECK (outcome BETWEEN 1 AND 6) NOT VALID,"
                " ADD CONSTRAINT downloads_counts CHECK (announced BETWEEN 0 AND 1000000"
                " AND received BETWEEN 0 AND 1000000) NOT VALID,"
                " ADD CONSTRAINT downloads_clock CHECK (utc_offset_s BETWEEN -86400 AND 86400) NOT VALID,"
                " ADD CONSTRAINT downloads_sizes CHECK (octet_length(computer) <= 255"
                " AND octet_length(os_user) <= 255 AND octet_length(port) <= 255"
                " AND octet_length(date_typed) <= 64 AND octet_length(model) <= 64"
                " AND octet_length(serial) <= 64 AND octet_length(software) <= 64"
                " AND octet_length(hardware) <= 64 AND octet_length(ident_answer) <= 65536"
                " AND octet_length(total_answer) <= 65536 AND octet_length(raw_stream) <= 33554432) NOT VALID,"
                " ADD CONSTRAINT downloads_stream_sha256 CHECK (stream_sha256 = pg_catalog.sha256(raw_stream))"
                " NOT VALID,"
                " ADD CONSTRAINT downloads_stamp CHECK (NOT stamped OR sent_by IS NOT NULL) NOT VALID"),
            // a record is the 29 bytes the instrument sent, and its fields are cut from them
            QStringLiteral(
                "ALTER TABLE <schema>.records ADD CONSTRAINT records_record CHECK (seq > 0"
                " AND octet_length(raw) = 29"
                " AND number = substring(raw FROM 1 FOR 5) AND kind = substring(raw FROM 7 FOR 1)"
                " AND value_text = substring(raw FROM 9 FOR 1) || '\\x2c'::bytea || substring(raw FROM 10 FOR 3)"
                " AND time = substring(raw FROM 14 FOR 5) AND date = substring(raw FROM 20 FOR 8)"
                " AND mode_text IN (''::bytea, 'MANUAL'::bytea, 'POSITIVO'::bytea, 'NEGATIVO'::bytea,"
                " 'RECUSA'::bytea)"
                " AND (hundredths IS NULL OR hundredths BETWEEN 0 AND 999)) NOT VALID"),
            QStringLiteral("ALTER TABLE <schema>.stream_faults ADD CONSTRAINT stream_faults_piece CHECK (seq > 0"
                           " AND stream_offset >= 0 AND line_errors >= 0 AND records_before >= 0"
                           " AND octet_length(bytes) <= 33554432 AND octet_length(note) <= 255) NOT VALID"),
            QStringLiteral(
                "ALTER TABLE <schema>.reports"
                " ADD CONSTRAINT reports_id_positive CHECK (id > 0) NOT VALID,"
                " ADD CONSTRAINT reports_content CHECK (size = octet_length(bytes)"
                " AND sha256 = pg_catalog.sha256(bytes)) NOT VALID,"
                " ADD CONSTRAINT reports_sizes CHECK (octet_length(computer) <= 255"
                " AND octet_length(path) <= 4096 AND octet_length(bytes) <= 67108864) NOT VALID,"
                " ADD CONSTRAINT reports_stamp CHECK (NOT stamped OR sent_by IS NOT NULL) NOT VALID"),
            // The chain: an entry per download and report kept, in the order kept, and its head,
            // locked by every writer.
            QStringLiteral("CREATE TABLE <schema>.chain ("
                           " seq bigint PRIMARY KEY CHECK (seq > 0),"
                           " kind integer NOT NULL CHECK (kind IN (1, 2)),"
                           " item bigint NOT NULL,"
                           " digest bytea NOT NULL CHECK (octet_length(digest) = 32),"
                           " link bytea NOT NULL CHECK (octet_length(link) = 32),"
                           " at_upgrade boolean NOT NULL DEFAULT false,"
                           " UNIQUE (kind, item))"),
            QStringLiteral("CREATE TABLE <schema>.chain_head ("
                           " one integer PRIMARY KEY CHECK (one = 1),"
                           " seq bigint NOT NULL, link bytea NOT NULL)"),
            QStringLiteral("INSERT INTO <schema>.chain_head (one, seq, link)"
                           " VALUES (1, 0, pg_catalog.decode(pg_catalog.repeat('00', 32), 'hex'))"),
            // The canonical content of the server's rows, the one definition its digests follow
            // (docs/ARCHITECTURE.md spells it out): every value a field, its length as 4 bytes
            // big-endian then its bytes; an integer as 8 bytes big-endian, a text as UTF-8, NULL
            // as the length FF FF FF FF.
            QStringLiteral("CREATE FUNCTION <schema>.zora_bytes(v bytea) RETURNS bytea"
                           " LANGUAGE sql IMMUTABLE PARALLEL SAFE AS"
                           " $$ SELECT coalesce(pg_catalog.int4send(pg_catalog.octet_length(v)) || v,"
                           " '\\xffffffff'::bytea) $$"),
            QStringLiteral("CREATE FUNCTION <schema>.zora_int(v bigint) RETURNS bytea"
                           " LANGUAGE sql IMMUTABLE PARALLEL SAFE AS"
                           " $$ SELECT coalesce('\\x00000008'::bytea || pg_catalog.int8send(v), '\\xffffffff'::bytea) $$"),
            QStringLiteral("CREATE FUNCTION <schema>.zora_text(v text) RETURNS bytea"
                           " LANGUAGE sql IMMUTABLE PARALLEL SAFE AS"
                           " $$ SELECT <schema>.zora_bytes(pg_catalog.convert_to(v, 'UTF8')) $$"),
            // a time as milliseconds since the epoch (stamps are kept to the millisecond)
            QStringLiteral("CREATE FUNCTION <schema>.zora_ms(v timestamptz) RETURNS bigint"
                           " LANGUAGE sql IMMUTABLE PARALLEL SAFE AS"
                           " $$ SELECT (extract(epoch FROM v) * 1000)::bigint $$"),
            QStringLiteral(
                "CREATE VIEW <schema>.download_digests AS SELECT d.id, pg_catalog.sha256("
                "<schema>.zora_text('zora-download-1') || <schema>.zora_int(d.id)"
                " || <schema>.zora_text(d.uid::text) || <schema>.zora_text(d.computer)"
                " || <schema>.zora_text(d.os_user) || <schema>.zora_int(d.started_ms)"
                " || <schema>.zora_int(d.ended_ms) || <schema>.zora_int(d.utc_offset_s)"
                " || <schema>.zora_text(d.date_typed) || <schema>.zora_text(d.port)"
                " || <schema>.zora_bytes(d.ident_answer) || <schema>.zora_bytes(d.model)"
                " || <schema>.zora_bytes(d.serial) || <schema>.zora_bytes(d.software)"
                " || <schema>.zora_bytes(d.hardware) || <schema>.zora_bytes(d.total_answer)"
                " || <schema>.zora_int(d.announced) || <schema>.zora_int(d.received)"
                " || <schema>.zora_int(d.outcome) || <schema>.zora_bytes(d.raw_stream)"
                " || <schema>.zora_bytes(d.stream_sha256) || <schema>.zora_int(<schema>.zora_ms(d.archived_at))"
                " || <schema>.zora_text(d.sent_by) || <schema>.zora_text(pg_catalog.host(d.sent_from))"
                " || <schema>.zora_int(d.stamped::integer)"
                " || <schema>.zora_bytes(pg_catalog.sha256(coalesce(r.fields, ''::bytea)))"
                " || <schema>.zora_bytes(pg_catalog.sha256(coalesce(f.fields, ''::bytea)))) AS digest"
                " FROM <schema>.downloads d"
                " LEFT JOIN (SELECT download_id, pg_catalog.string_agg(<schema>.zora_int(seq)"
                " || <schema>.zora_bytes(raw) || <schema>.zora_bytes(number) || <schema>.zora_bytes(kind)"
                " || <schema>.zora_bytes(value_text) || <schema>.zora_bytes(time) || <schema>.zora_bytes(date)"
                " || <schema>.zora_bytes(mode_text) || <schema>.zora_int(hundredths), ''::bytea ORDER BY seq)"
                " AS fields FROM <schema>.records GROUP BY download_id) r ON r.download_id = d.id"
                " LEFT JOIN (SELECT download_id, pg_catalog.string_agg(<schema>.zora_int(seq)"
                " || <schema>.zora_int(stream_offset) || <schema>.zora_bytes(bytes)"
                " || <schema>.zora_int(line_errors) || <schema>.zora_text(note) || <schema>.zora_int(records_before),"
                " ''::bytea ORDER BY seq)"
                " AS fields FROM <schema>.stream_faults GROUP BY download_id) f ON f.download_id = d.id"),
            QStringLiteral(
                "CREATE VIEW <schema>.report_digests AS SELECT r.id, r.download_id, pg_catalog.sha256("
                "<schema>.zora_text('zora-report-1') || <schema>.zora_int(r.id)"
                " || <schema>.zora_text(r.uid::text) || <schema>.zora_int(r.download_id)"
                " || <schema>.zora_text(r.computer) || <schema>.zora_text(r.path)"
                " || <schema>.zora_int(r.written_ms) || <schema>.zora_int(r.size)"
                " || <schema>.zora_bytes(r.sha256) || <schema>.zora_bytes(r.bytes)"
                " || <schema>.zora_int(<schema>.zora_ms(r.archived_at)) || <schema>.zora_text(r.sent_by)"
                " || <schema>.zora_text(pg_catalog.host(r.sent_from)) || <schema>.zora_int(r.stamped::integer))"
                " AS digest FROM <schema>.reports r"),
            // A row's entry after the head, under the head's row lock: two PCs at once still make
            // one chain. Called by the functions below and once by this step.
            QStringLiteral(
                "CREATE FUNCTION <schema>.zora_chain_append(p_kind integer, p_item bigint, p_at_upgrade boolean)"
                " RETURNS void LANGUAGE plpgsql SET search_path = pg_catalog, <schema>, pg_temp AS $fn$"
                " DECLARE v_seq bigint; v_link bytea; v_digest bytea;"
                " BEGIN"
                " SELECT h.seq, h.link INTO STRICT v_seq, v_link FROM <schema>.chain_head h FOR UPDATE;"
                " IF p_kind = 1 THEN"
                " SELECT x.digest INTO STRICT v_digest FROM <schema>.download_digests x WHERE x.id = p_item;"
                " ELSE"
                " SELECT x.digest INTO STRICT v_digest FROM <schema>.report_digests x WHERE x.id = p_item;"
                " END IF;"
                " v_link := pg_catalog.sha256(v_link || v_digest);"
                " INSERT INTO <schema>.chain (seq, kind, item, digest, link, at_upgrade)"
                " VALUES (v_seq + 1, p_kind, p_item, v_digest, v_link, p_at_upgrade);"
                " UPDATE <schema>.chain_head SET seq = v_seq + 1, link = v_link;"
                " END $fn$"),
            // The PCs' one way in: a download with its records and damaged pieces, stamped here.
            // A download whose unique id is here already is not written again: NULL, and the
            // caller compares what is kept under it with what it sent (KeptBefore).
            QStringLiteral(
                "CREATE FUNCTION <schema>.zora_add_download(p_uid uuid, p_computer text, p_os_user text,"
                " p_started_ms bigint, p_ended_ms bigint, p_utc_offset_s integer, p_date_typed text, p_port text,"
                " p_ident_answer bytea, p_model bytea, p_serial bytea, p_software bytea, p_hardware bytea,"
                " p_total_answer bytea, p_announced integer, p_outcome integer, p_raw_stream bytea,"
                " p_raw bytea[], p_number bytea[], p_kind bytea[], p_value_text bytea[], p_time bytea[],"
                " p_date bytea[], p_mode_text bytea[], p_hundredths integer[],"
                " p_fault_offset bigint[], p_fault_bytes bytea[], p_fault_line_errors integer[],"
                " p_fault_records_before integer[], p_fault_note text[])"
                " RETURNS bigint LANGUAGE plpgsql SECURITY DEFINER"
                " SET search_path = pg_catalog, <schema>, pg_temp AS $fn$"
                " DECLARE v_id bigint; v_records integer := coalesce(cardinality(p_raw), 0);"
                " v_faults integer := coalesce(cardinality(p_fault_bytes), 0);"
                " BEGIN"
                " IF p_uid IS NULL THEN"
                " RAISE EXCEPTION 'zora: a download needs its unique id' USING ERRCODE = '22023'; END IF;"
                " IF coalesce(cardinality(p_number), 0) <> v_records OR coalesce(cardinality(p_kind), 0) <> v_records"
                " OR coalesce(cardinality(p_value_text), 0) <> v_records OR coalesce(cardinality(p_time), 0) <> v_records"
                " OR coalesce(cardinality(p_date), 0) <> v_records OR coalesce(cardinality(p_mode_text), 0) <> v_records"
                " OR coalesce(cardinality(p_hundredths), 0) <> v_records"
                " OR coalesce(cardinality(p_fault_offset), 0) <> v_faults"
                " OR coalesce(cardinality(p_fault_line_errors), 0) <> v_faults"
                " OR coalesce(cardinality(p_fault_records_before), 0) <> v_faults"
                " OR coalesce(cardinality(p_fault_note), 0) <> v_faults THEN"
                " RAISE EXCEPTION 'zora: the columns of the records or of the damaged pieces differ in length'"
                " USING ERRCODE = '22023'; END IF;"
                " PERFORM 1 FROM <schema>.chain_head FOR UPDATE;"
                " SELECT d.id INTO v_id FROM <schema>.downloads d WHERE d.uid = p_uid;"
                " IF FOUND THEN RETURN NULL; END IF;"
                " INSERT INTO <schema>.downloads (uid, computer, os_user, started_ms, ended_ms, utc_offset_s,"
                " date_typed, port, ident_answer, model, serial, software, hardware, total_answer, announced,"
                " received, outcome, raw_stream, stream_sha256, archived_at, sent_by, sent_from, stamped)"
                " VALUES (p_uid, p_computer, p_os_user, p_started_ms, p_ended_ms, p_utc_offset_s, p_date_typed,"
                " p_port, p_ident_answer, p_model, p_serial, p_software, p_hardware, p_total_answer, p_announced,"
                " v_records, p_outcome, p_raw_stream, sha256(p_raw_stream),"
                " date_trunc('milliseconds', clock_timestamp()), session_user, inet_client_addr(), true)"
                " RETURNING id INTO v_id;"
                " INSERT INTO <schema>.records (download_id, seq, raw, number, kind, value_text, time, date,"
                " mode_text, hundredths)"
                " SELECT v_id, u.n, u.raw, u.number, u.kind, u.value_text, u.time, u.date, u.mode_text, u.hundredths"
                " FROM unnest(p_raw, p_number, p_kind, p_value_text, p_time, p_date, p_mode_text, p_hundredths)"
                " WITH ORDINALITY AS u(raw, number, kind, value_text, time, date, mode_text, hundredths, n);"
                " INSERT INTO <schema>.stream_faults (download_id, seq, stream_offset, bytes, line_errors,"
                " records_before, note)"
                " SELECT v_id, u.n, u.stream_offset, u.bytes, u.line_errors, u.records_before, u.note"
                " FROM unnest(p_fault_offset, p_fault_bytes, p_fault_line_errors, p_fault_records_before,"
                " p_fault_note) WITH ORDINALITY AS u(stream_offset, bytes, line_errors, records_before, note, n);"
                " PERFORM <schema>.zora_chain_append(1, v_id, false);"
                " RETURN v_id;"
                " END $fn$"),
            // A report of a download here (named by its number or its unique id), stamped, its
            // size and SHA-256 computed here. NULL when the download is not here; a report whose
            // unique id is here already is kept once.
            QStringLiteral(
                "CREATE FUNCTION <schema>.zora_add_report(p_uid uuid, p_download bigint, p_download_uid uuid,"
                " p_computer text, p_path text, p_written_ms bigint, p_bytes bytea)"
                " RETURNS bigint LANGUAGE plpgsql SECURITY DEFINER"
                " SET search_path = pg_catalog, <schema>, pg_temp AS $fn$"
                " DECLARE v_id bigint; v_download bigint;"
                " BEGIN"
                " IF p_uid IS NULL THEN"
                " RAISE EXCEPTION 'zora: a report needs its unique id' USING ERRCODE = '22023'; END IF;"
                " PERFORM 1 FROM <schema>.chain_head FOR UPDATE;"
                " SELECT r.id INTO v_id FROM <schema>.reports r WHERE r.uid = p_uid;"
                " IF FOUND THEN RETURN v_id; END IF;"
                " SELECT d.id INTO v_download FROM <schema>.downloads d"
                " WHERE d.id = p_download OR d.uid = p_download_uid;"
                " IF NOT FOUND THEN RETURN NULL; END IF;"
                " INSERT INTO <schema>.reports (uid, download_id, computer, path, written_ms, size, sha256, bytes,"
                " archived_at, sent_by, sent_from, stamped)"
                " VALUES (p_uid, v_download, p_computer, p_path, p_written_ms, octet_length(p_bytes),"
                " sha256(p_bytes), p_bytes, date_trunc('milliseconds', clock_timestamp()), session_user,"
                " inet_client_addr(), true)"
                " RETURNING id INTO v_id;"
                " PERFORM <schema>.zora_chain_append(2, v_id, false);"
                " RETURN v_id;"
                " END $fn$"),
            // The rows kept before: their entries, once, from the oldest download on, each
            // followed by its reports.
            QStringLiteral(
                "DO $do$ DECLARE r record; BEGIN"
                " FOR r IN SELECT x.kind, x.item FROM (SELECT 1 AS kind, d.id AS item, d.id AS download"
                " FROM <schema>.downloads d UNION ALL SELECT 2, p.id, p.download_id FROM <schema>.reports p) x"
                " ORDER BY x.download, x.kind, x.item LOOP"
                " PERFORM <schema>.zora_chain_append(r.kind, r.item, true);"
                " END LOOP; END $do$"),
            // Who may do what: only the owner writes the tables; who could insert downloads may
            // now send them through the two functions; who could read them reads the chain too.
            QStringLiteral(
                "REVOKE EXECUTE ON FUNCTION <schema>.zora_chain_append(integer, bigint, boolean),"
                " <schema>.zora_add_download(" ZORA_ADD_DOWNLOAD_ARGS "),"
                " <schema>.zora_add_report(" ZORA_ADD_REPORT_ARGS ") FROM PUBLIC"),
            QStringLiteral(
                "DO $do$ DECLARE g record; BEGIN"
                " FOR g IN SELECT DISTINCT a.privilege_type AS what, CASE WHEN a.grantee = 0 THEN 'PUBLIC'"
                " ELSE pg_catalog.quote_ident(pg_catalog.pg_get_userbyid(a.grantee)) END AS who"
                " FROM pg_catalog.pg_class c, pg_catalog.aclexplode(c.relacl) a"
                " WHERE c.oid = '<schema>.downloads'::regclass AND a.grantee <> c.relowner"
                " AND a.privilege_type IN ('INSERT', 'SELECT') LOOP"
                " IF g.what = 'INSERT' THEN"
                " EXECUTE pg_catalog.format('GRANT EXECUTE ON FUNCTION"
                " <schema>.zora_add_download(" ZORA_ADD_DOWNLOAD_ARGS "),"
                " <schema>.zora_add_report(" ZORA_ADD_REPORT_ARGS ") TO %s', g.who);"
                " ELSE"
                " EXECUTE pg_catalog.format('GRANT SELECT ON <schema>.chain, <schema>.chain_head,"
                " <schema>.download_digests, <schema>.report_digests TO %s', g.who);"
                " END IF;"
                " END LOOP;"
                " FOR g IN SELECT c.oid::regclass AS object, a.privilege_type AS what,"
                " CASE WHEN a.grantee = 0 THEN 'PUBLIC'"
                " ELSE pg_catalog.quote_ident(pg_catalog.pg_get_userbyid(a.grantee)) END AS who"
                " FROM pg_catalog.pg_class c, pg_catalog.aclexplode(c.relacl) a"
                " WHERE c.relnamespace = '<schema>'::regnamespace AND c.relname IN ('downloads', 'records',"
                " 'reports', 'stream_faults', 'zora_schema', 'chain', 'chain_head', 'download_digests',"
                " 'report_digests') AND a.grantee <> c.relowner AND a.privilege_type <> 'SELECT' LOOP"
                " EXECUTE pg_catalog.format('REVOKE %s ON %s FROM %s', g.what, g.object, g.who);"
                " END LOOP;"
                " FOR g IN SELECT CASE WHEN a.grantee = 0 THEN 'PUBLIC'"
                " ELSE pg_catalog.quote_ident(pg_catalog.pg_get_userbyid(a.grantee)) END AS who"
                " FROM pg_catalog.pg_proc p, pg_catalog.aclexplode(p.proacl) a"
                " WHERE p.oid = '<schema>.zora_chain_append(integer, bigint, boolean)'::regprocedure"
                " AND a.grantee <> p.proowner LOOP"
                " EXECUTE pg_catalog.format('REVOKE EXECUTE ON FUNCTION"
                " <schema>.zora_chain_append(integer, bigint, boolean) FROM %s', g.who);"
                " END LOOP; END $do$"),
        },
    };
    // The static list is built on the first call, which C++ runs once even when threads call
    // together. The last statements of the third step leave writes to the tables to their owner
    // alone: roles that held INSERT on downloads get EXECUTE on the two adding functions, roles
    // that held SELECT get SELECT on the chain and the digest views, and every other privilege of
    // non-owners on these objects and on zora_chain_append is revoked.
    return steps;
}

// ContentDigest()'s layout (storecommon.h) in the server's terms, for the download `d`.
QString contentDigestSql(const QString& d) {
    // Builds a SQL expression for the SHA-256 of a download row with its records and damaged
    // pieces, where d is the alias of the downloads row in the enclosing query. Numbers are 8
    // bytes big-endian through int8send, byte strings are preceded by their length as 8 bytes
    // (unlike the 4-byte lengths of the chain's zora_bytes), and texts are hashed as their UTF-8
    // bytes.
    const auto number = [](const QString& e) { return QStringLiteral("int8send((%1)::bigint)").arg(e); };
    // With d.model as the argument this gives int8send(octet_length(d.model)::bigint) || d.model.
    const auto bytes = [](const QString& e) {
        return QStringLiteral("int8send(octet_length(%1)::bigint) || %1").arg(e);
    };
    const auto text = [&](const QString& e) {
        return bytes(QStringLiteral("convert_to(%1, 'UTF8')").arg(e));
    };
    // Qualifies a column with the alias: with d = "d", "serial" gives "d.serial".
    const auto col = [&](const char* c) { return d + QLatin1Char('.') + QLatin1String(c); };
    // The order of the parts is the digest's layout: moving a field changes every digest.
    QStringList parts = {text(col("computer")),   text(col("os_user")),        number(col("started_ms")),
                         number(col("ended_ms")), number(col("utc_offset_s")), text(col("date_typed")),
                         text(col("port"))};
    for (const char* c : {"ident_answer", "model", "serial", "software", "hardware", "total_answer"})
        parts << bytes(col(c));
    for (const char* c : {"announced", "received", "outcome"})
        parts << number(col(c));
    parts << bytes(col("raw_stream"));
    // Each record is hashed as its seq followed by its fields.
    QStringList record = {number(QStringLiteral("r.seq"))};
    for (const char* c : {"raw", "number", "kind", "value_text", "time", "date", "mode_text"})
        record << bytes(QStringLiteral("r.") + QLatin1String(c));
    // A NULL hundredths is hashed as -1, so that the field still contributes its 8 bytes.
    record << number(QStringLiteral("coalesce(r.hundredths, -1)"));
    // A piece is hashed by its seq, offset, bytes, line errors and records_before; its note is not
    // among the fields.
    const QStringList fault = {number(QStringLiteral("f.seq")), number(QStringLiteral("f.stream_offset")),
                               bytes(QStringLiteral("f.bytes")), number(QStringLiteral("f.line_errors")),
                               number(QStringLiteral("f.records_before"))};
    // A set of rows is hashed as its row count in 8 bytes followed by the rows in seq order; with
    // no rows string_agg gives NULL, which coalesce turns into nothing, leaving only a count of 0.
    const QString rows = QStringLiteral(
        "(SELECT int8send(count(*)) || coalesce(string_agg(%1, ''::bytea ORDER BY %2.seq), ''::bytea)"
        " FROM %3 %2 WHERE %2.download_id = %4.id)");
    // Fills the template for records with alias r, and on the next line for stream_faults with
    // alias f, both tied to d's id.
    parts << rows.arg(record.join(QStringLiteral(" || ")), QStringLiteral("r"), QStringLiteral("records"), d);
    parts << rows.arg(fault.join(QStringLiteral(" || ")), QStringLiteral("f"),
                      QStringLiteral("stream_faults"), d);
    // One SHA-256 over the concatenation of every part.
    return QStringLiteral("sha256(%1)").arg(parts.join(QStringLiteral(" || ")));
}

// A non-empty refused text means the settings were turned down when they were read; it becomes an
// Unavailable, BadSetting error carrying that text. BeforeOpen checks it before any connection,
// and Refused() reports it.
std::optional<ArchiveError> refusedSettings(const ServerSettings& settings) {
    if (settings.refused.isEmpty())
        return std::nullopt;
    return ArchiveError{ArchiveError::Kind::Unavailable,
                        ArchiveError::Cause::BadSetting,
                        DownloadKey::Origin::Server,
                        {},
                        settings.refused};
}

// Newlines become spaces and runs of blanks collapse, so a server message over several lines shows
// as one: "ERROR:  x" and "DETAIL: y" on two lines give "ERROR: x DETAIL: y".
QString oneLine(QString s) {
    return s.replace(QLatin1Char('\n'), QLatin1Char(' ')).simplified();
}

// What PostgreSQL does its own way: a connection made from the settings with bounded waits, the
// layout made or upgraded once under a lock that is tried, never waited for without end, typed
// placeholders, position() for search, the server's stamps, and the client's words for what
// failed.
class PostgresDialect final : public SqlDialect {
public:
    // The settings are kept for BeforeOpen; layoutWaitMs bounds how long LayoutVersion tries for
    // the layout lock.
    PostgresDialect(ServerSettings settings, int layoutWaitMs)
        : settings_(std::move(settings)), layoutWaitMs_(layoutWaitMs) {}

    DownloadKey::Origin Origin() const override { return DownloadKey::Origin::Server; }
    // The name under which Qt's SQL module registers its PostgreSQL driver.
    QString Driver() const override { return QStringLiteral("QPSQL"); }

    std::optional<ArchiveError> BeforeOpen(QSqlDatabase& db) const override {
        // Refused settings fail before any connection is tried.
        if (std::optional<ArchiveError> refused = refusedSettings(settings_))
            return refused;
        db.setHostName(settings_.host);
        // A port of 0 or less is passed as -1, which leaves the port unset so that the client uses
        // its default.
        db.setPort(settings_.port > 0 ? settings_.port : -1);
        db.setDatabaseName(settings_.database);
        db.setUserName(settings_.user);
        // no password: the client finds it in its password file, service file or environment.
        // The values were checked when read (serversettings.h): none can add an option here. The
        // TLS mode is always given, so that neither PGSSLMODE nor a service file weakens it (the
        // client ignores it on a Unix socket).
        QStringList options = {QStringLiteral("connect_timeout=%1").arg(settings_.connectTimeoutS),
                               QStringLiteral("application_name=ZORA"),
                               QStringLiteral("sslmode=%1").arg(settings_.tls)};
        if (!settings_.service.isEmpty())
            options << QStringLiteral("service=%1").arg(settings_.service);
        // Qt's PostgreSQL driver takes the options as one string separated by semicolons.
        db.setConnectOptions(options.join(QLatin1Char(';')));
        return std::nullopt;
    }

    // A statement or a lock that waits too long fails instead of holding the program; a layout
    // already up to date is only read, so that nobody's lock is needed to use it.
    std::optional<ArchiveError> AfterOpen(QSqlDatabase& db) const override {
        QSqlQuery q(db);
        // Both limits are set for the session before the version is read, so even the layout check
        // cannot wait without end; either one failing counts as an error on a made connection.
        for (const char* setting : {"SET statement_timeout = '60s'", "SET lock_timeout = '10s'"}) {
            if (!q.exec(QLatin1String(setting)))
                return Error(q.lastError(), true);
        }
        const std::optional<int> version = ReadVersion(q);
        if (!version)
            return Error(q.lastError(), true);
        // With three steps, version 4 is refused as NewerVersion, version 2 is upgraded, and
        // version 3 opens with no lock taken and nothing written.
        if (*version > Layout().size())
            return Because(ArchiveError::Cause::NewerVersion);
        return *version < Layout().size() ? UpgradeLayout(db) : std::nullopt;
    }

    const QList<QStringList>& Layout() const override { return layoutSteps(); }
    // Replaces every <schema> with the quoted name that LayoutVersion read, so it gives a usable
    // statement only after LayoutVersion has run for the same upgrade.
    QString LayoutStatement(const QString& statement) const override {
        return QString(statement).replace(QLatin1String("<schema>"), schema_);
    }
    // One program at a time creates or upgrades: the lock is tried until the wait is over, and
    // then the set-up gives up with a message (another program, or anyone, may hold it). The
    // version is read again under it; the version table is made when there is none.
    std::optional<int> LayoutVersion(QSqlQuery& q) const override {
        // The deadline starts once per call; a layoutWaitMs_ of 0 gives up after the first failed
        // try.
        const QDeadlineTimer deadline(layoutWaitMs_);
        for (;;) {
            // pg_try_advisory_xact_lock answers at once, true when the lock is taken, and holds
            // the lock until the transaction ends. It must therefore run inside the upgrade's
            // transaction, and commit or rollback releases it.
            if (!q.prepare(QStringLiteral("SELECT pg_try_advisory_xact_lock(?)")))
                return std::nullopt;
            q.addBindValue(kLayoutLock);
            if (!q.exec() || !q.next())
                return std::nullopt;
            if (q.value(0).toBool())
                break;
            if (deadline.hasExpired()) {
                // busy_ makes the next Error() report Busy instead of the query's text.
                busy_ = true;
                return std::nullopt;
            }
            // Tries again every 100 ms, so a 5000 ms wait gives about 50 tries.
            QThread::msleep(100);
        }
        // a large archive's chain is built once here: more than a statement's usual time
        if (!q.exec(QStringLiteral("SET LOCAL statement_timeout = '30min'")) ||
            !q.exec(QStringLiteral("SELECT pg_catalog.quote_ident(current_schema())")) || !q.next())
            return std::nullopt;
        // quote_ident returns the name quoted where it needs quotes, ready to stand in for
        // <schema>.
        schema_ = q.value(0).toString();
        // The version is read again under the lock, since another program may have upgraded the
        // layout while this one waited.
        const std::optional<int> version = ReadVersion(q);
        // A version of 0 means there is no zora_schema table; it is created here, in the same
        // transaction.
        if (version && *version == 0 &&
            !q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS zora_schema (version integer NOT NULL,"
                                   " applied_at timestamptz NOT NULL DEFAULT now())")))
            return std::nullopt;
        return version;
    }
    // a row per upgrade: the table is only ever inserted into, like the archive's own
    bool SetLayoutVersion(QSqlQuery& q, int version) const override {
        // Each upgrade adds a row, and ReadVersion takes the highest.
        q.prepare(QStringLiteral("INSERT INTO zora_schema (version) VALUES (?)"));
        q.addBindValue(version);
        return q.exec();
    }

    QString BeginWrite() const override { return QStringLiteral("BEGIN"); }
    // one snapshot, and a promise to change nothing
    QString BeginRead() const override {
        // Every read in the transaction sees one snapshot, and the server refuses any write made
        // in it.
        return QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY");
    }

    QString Cast(const QString& expression, const char* type) const override {
        // Cast("?", "bigint") gives "?::bigint".
        return QStringLiteral("%1::%2").arg(expression, QLatin1String(type));
    }
    QString Position(const QString& needle, const QString& haystack) const override {
        // Position("?", "serial") gives "position(? in serial)".
        return QStringLiteral("position(%1 in %2)").arg(needle, haystack);
    }
    QString StampColumns(const QString& alias) const override {
        // Gives four columns in this order: the stamped flag, the sending role, archived_at as
        // milliseconds since the epoch, and the sender's address as host() writes it, without a
        // netmask.
        return QStringLiteral("%1.stamped, %1.sent_by, (extract(epoch FROM %1.archived_at) * 1000)::bigint,"
                              " host(%1.sent_from)")
            .arg(alias);
    }
    QString ContentDigest(const QString& d) const override { return contentDigestSql(d); }

    ArchiveError Error(const QSqlError& e, bool connected) const override {
        // std::exchange reads and clears busy_, so only the first error after a lock timeout
        // becomes Busy.
        if (std::exchange(busy_, false))
            return {ArchiveError::Kind::Unavailable, ArchiveError::Cause::Busy, Origin(), {}, {}};
        // The server's own text is preferred, flattened to one line; Qt's text is used when the
        // server gave none.
        ArchiveError error = Because(ArchiveError::Cause::Other,
                                     oneLine(e.databaseText().isEmpty() ? e.text() : e.databaseText()));
        // A connection error, or any error before a connection was made, becomes Unavailable with
        // NoConnection.
        if (e.type() == QSqlError::ConnectionError || !connected) {
            error.kind = ArchiveError::Kind::Unavailable;
            error.cause = ArchiveError::Cause::NoConnection;
        }
        return error;
    }
    QString Subject() const override { return {}; }

private:
    // The layout's version without any lock; 0 when there is no version table yet.
    static std::optional<int> ReadVersion(QSqlQuery& q) {
        // to_regclass gives NULL for a name it cannot find through the search path, so a server
        // with no layout reads as version 0 instead of failing.
        if (!q.exec(QStringLiteral("SELECT to_regclass('zora_schema') IS NOT NULL")) || !q.next())
            return std::nullopt;
        if (!q.value(0).toBool())
            return 0;
        // coalesce gives 0 for a table that has no rows.
        if (!q.exec(QStringLiteral("SELECT coalesce(max(version), 0) FROM zora_schema")) || !q.next())
            return std::nullopt;
        return q.value(0).toInt();
    }

    ServerSettings settings_;
    // Milliseconds that LayoutVersion keeps trying for the layout lock.
    int layoutWaitMs_;
    mutable QString schema_;     // of the upgrade under way
    mutable bool busy_ = false;  // the lock was not had in time: the next error says so
};

// The fields a download's records and damaged pieces are bound as: one array a column.
struct DownloadArrays {
    // Each record column gets one element per record, so all of them have the same cardinality;
    // zora_add_download refuses columns of different lengths.
    ArrayLiteral raw, number, kind, valueText, time, date, modeText, hundredths;
    // Likewise, each damaged-piece column gets one element per piece.
    ArrayLiteral faultOffset, faultBytes, faultLineErrors, faultRecordsBefore, faultNote;

    explicit DownloadArrays(const DownloadLog& log) {
        // One scratch table serves every record's DecodeForArchive call.
        TestRecordTable scratch;
        for (const QByteArray& record : log.records) {
            const ArchivedRecord row = DecodeForArchive(record, scratch);
            raw.AddBytes(record);
            number.AddBytes(row.number);
            kind.AddBytes(row.kind);
            valueText.AddBytes(row.valueText);
            time.AddBytes(row.time);
            date.AddBytes(row.date);
            modeText.AddBytes(row.modeText);
            hundredths.AddNumber(row.hundredths);
        }
        for (const StreamFault& fault : log.faults) {
            faultOffset.AddNumber(fault.streamOffset);
            faultBytes.AddBytes(fault.bytes);
            faultLineErrors.AddNumber(fault.lineErrors);
            faultRecordsBefore.AddNumber(fault.recordsBefore);
            // The note is made from recordsBefore by FaultNote, not taken from the piece.
            faultNote.AddText(FaultNote(fault.recordsBefore));
        }
    }
    // Lists the arrays in the order of zora_add_download's array parameters, p_raw to
    // p_fault_note, which are the 18th to 30th placeholders of AddDownload; another order would
    // bind a column to the wrong parameter.
    QVariantList Values() const {
        QVariantList out;
        for (const ArrayLiteral* a : {&raw, &number, &kind, &valueText, &time, &date, &modeText, &hundredths,
                                      &faultOffset, &faultBytes, &faultLineErrors, &faultRecordsBefore,
                                      &faultNote})
            out << a->Text();
        return out;
    }
};

} // namespace

// The base class is built before settings_, so the dialect gets its copy of settings before
// settings is moved into settings_; the commit hook is handed to the base.
PostgresStore::PostgresStore(ServerSettings settings, Options options)
    : SqlArchiveStore(std::make_unique<PostgresDialect>(settings, options.layoutWaitMs)),
      settings_(std::move(settings)), layoutWaitMs_(options.layoutWaitMs) {
    SetBeforeCommit(std::move(options.beforeCommit));
}

std::optional<ArchiveError> PostgresStore::Refused() const {
    return refusedSettings(settings_);
}

// Makes a second store from the same settings and lock wait; beforeCommit is not carried over.
std::unique_ptr<IArchiveStore> PostgresStore::Another() const {
    Options options;
    options.layoutWaitMs = layoutWaitMs_;
    return std::make_unique<PostgresStore>(settings_, options);
}

// Gives the host, else the service name; it is empty when neither is set.
QString PostgresStore::ServerName() const {
    return settings_.host.isEmpty() ? settings_.service : settings_.host;
}

// zora_add_download runs with its owner's rights (SECURITY DEFINER), and roles that held INSERT on
// downloads are granted EXECUTE on it. It takes chain_head's row lock before looking for the uid,
// so two PCs sending one download at once are served one after the other, and the second gets
// NULL. It sets received to the number of records sent, stamps the row with the time to the
// millisecond, session_user and inet_client_addr(), and numbers records and pieces from 1.
ArchiveResult<DownloadKey> PostgresStore::AddDownload(const DownloadLog& log) {
    if (ArchiveStatus opened = Open(); !opened)
        return opened.error();
    // A uid kept with the log is reused, so that the server recognises a resend; a log without one
    // gets a new uid.
    const QString uid = log.uid.isEmpty() ? NewUid() : log.uid;
    QVariantList values = DownloadFieldValues(log, uid) << int(log.outcome) << BytesValue(log.rawStream);
    // The thirteen array literals follow the scalar values.
    values += DownloadArrays(log).Values();
    QSqlQuery q(db());
    SqlTransaction tx(db());
    if (!tx.Begin(dialect().BeginWrite()))
        return Failure(tx.error());
    // Inside the function, zora_chain_append computes the new link as sha256 of the head's link
    // followed by the row's digest, inserts it as entry seq + 1 and moves the head, all under the
    // same row lock, so entries form one chain even when two PCs write at once.
    if (!Run(q,
             QStringLiteral("SELECT zora_add_download(?::uuid, ?::text, ?::text, ?::bigint, ?::bigint, ?::integer,"
                            " ?::text, ?::text, ?::bytea, ?::bytea, ?::bytea, ?::bytea, ?::bytea, ?::bytea,"
                            " ?::integer, ?::integer, ?::bytea, ?::bytea[], ?::bytea[], ?::bytea[], ?::bytea[],"
                            " ?::bytea[], ?::bytea[], ?::bytea[], ?::integer[], ?::bigint[], ?::bytea[],"
                            " ?::integer[], ?::integer[], ?::text[])"),
             values))
        return Failure(q.lastError());
    if (!q.next())
        return NoRow(q);
    const QVariant id = q.value(0);
    q.finish();
    // NULL means the uid is on the server already: nothing is written, and KeptBefore compares
    // what is kept under it with this log.
    if (id.isNull())
        return KeptBefore(q, log, uid); // nothing of it is written again
    // The hook runs after the server has accepted the rows and before they are committed.
    BeforeCommit();
    if (!tx.Commit())
        return Failure(tx.error());
    // The id the server gave the new row, as a key of this store.
    return KeyOf(id.toLongLong());
}

ArchiveStatus PostgresStore::AddReport(const DownloadKey& download, const ReportWrite& report) {
    // A key that is not of this store is not found; otherwise the report is sent with a new uid
    // and with ComputerName() as the computer.
    if (!Owns(download))
        return ArchiveError::NotFound();
    return SendReport(NewUid(), download.id, {}, ComputerName(), report);
}

ArchiveStatus PostgresStore::UploadReport(const QString& uid, const QString& downloadUid,
                                          const QString& computer, const ReportWrite& report) {
    // Sends a report with its own uid, found on the server only by its download's uid; sent again,
    // the function returns the report already kept instead of adding a second one.
    return SendReport(uid, std::nullopt, downloadUid, computer, report);
}

ArchiveStatus PostgresStore::SendReport(const QString& uid, std::optional<qint64> download,
                                        const QString& downloadUid, const QString& computer,
                                        const ReportWrite& report) {
    if (ArchiveStatus opened = Open(); !opened)
        return opened;
    QSqlQuery q(db());
    // The absent number and the empty uid are bound as typed nulls, and the function looks for a
    // download that matches either, so the one given decides. With no explicit transaction, the
    // single SELECT commits by itself.
    if (!Run(q,
             QStringLiteral("SELECT zora_add_report(?::uuid, ?::bigint, ?::uuid, ?::text, ?::text, ?::bigint,"
                            " ?::bytea)"),
             {uid, download ? QVariant(*download) : QVariant(QMetaType(QMetaType::LongLong)),
              downloadUid.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(downloadUid),
              TextValue(computer), TextValue(report.path), MsOf(report.writtenUtc), BytesValue(report.bytes)}))
        return Failure(q.lastError());
    if (!q.next())
        return NoRow(q);
    // A non-null id, whether new or already kept, is success.
    if (!q.value(0).isNull())
        return Done{};
    // NULL means no download on the server matches.
    return ArchiveError{ArchiveError::Kind::NotFound,
                        ArchiveError::Cause::ReportWithoutDownload,
                        DownloadKey::Origin::Server,
                        {},
                        {}};
}

// Reads each download's and each report's digest as the server's views compute them: a tag, every
// column with a 4-byte length prefix, integers as 8 bytes, the archive stamp in milliseconds and,
// for a download, the SHA-256 of its records' and pieces' fields joined in seq order. Changing any
// stored value therefore changes the digest.
std::optional<ArchiveError> PostgresStore::RowDigests(QSqlQuery& q, QList<ChainRow>& rows) {
    // a walk over a large archive takes longer than a usual statement
    if (!q.exec(QStringLiteral("SET LOCAL statement_timeout = '10min'")))
        return Failure(q.lastError());
    // Forward-only, so rows are not cached while a large archive streams past.
    q.setForwardOnly(true);
    // Downloads come first by id, then reports by id; the third column is the download a row
    // belongs to, which for a download is its own id.
    if (!Run(q, QStringLiteral("SELECT 1, id, id, digest FROM download_digests"
                               " UNION ALL SELECT 2, id, download_id, digest FROM report_digests ORDER BY 1, 2")))
        return Failure(q.lastError());
    return ReadRows(q, [&](const QSqlQuery& row) {
        // The kind number is cast to ChainItem as it stands.
        rows.append({ChainItem(row.value(0).toInt()), row.value(1).toLongLong(), row.value(2).toLongLong(),
                     row.value(3).toByteArray()});
    });
}

} // namespace zora
