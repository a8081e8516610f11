-- The crash collector's tables. Safe to run again: every statement leaves existing data be.

-- Each distinct dump once, by the SHA-256 of its bytes (hex); the bytes live in the dump
-- store at <first two hex>/<next two hex>/<sha256>.dmp.
CREATE TABLE IF NOT EXISTS dumps (
    sha256 text PRIMARY KEY CHECK (sha256 ~ '^[0-9a-f]{64}$'),
    size bigint NOT NULL,
    -- Renewed by every report that brings the dump, so pruning never removes a dump that a
    -- report being stored right now relies on.
    last_received timestamptz NOT NULL DEFAULT now()
);

-- One row per report received. Texts are kept as the client sent them (its 8-bit code
-- page) and decoded to UTF-8 for reading.
CREATE TABLE IF NOT EXISTS reports (
    id bigserial PRIMARY KEY,
    crash_id text NOT NULL UNIQUE,
    received_at timestamptz NOT NULL,
    passport bytea NOT NULL,
    passport_text text NOT NULL,
    description bytea NOT NULL,
    description_text text NOT NULL,
    console_log bytea NOT NULL,
    console_log_text text NOT NULL,
    dump_name bytea,
    dump_name_text text,
    dump_sha256 text REFERENCES dumps (sha256),
    -- new: waiting for the processor; processed: signed; unreadable: the dump reader
    -- refused the dump; failed: the processor gave up after its attempts; no_dump: nothing
    -- to process.
    state text NOT NULL CHECK (state IN ('new', 'processed', 'unreadable', 'failed', 'no_dump')),
    attempts integer NOT NULL DEFAULT 0,
    -- A processor that takes a report holds it until then; one that died lets it go.
    claimed_until timestamptz,
    processed_at timestamptz,
    version text,
    module text,
    signature text,
    reason text,
    frames text[]
);
CREATE INDEX IF NOT EXISTS reports_waiting ON reports (id) WHERE state = 'new';
CREATE INDEX IF NOT EXISTS reports_received ON reports (received_at);
CREATE INDEX IF NOT EXISTS reports_group ON reports (version, signature, received_at);
CREATE INDEX IF NOT EXISTS reports_dump ON reports (dump_sha256);

-- What pruning keeps of the reports it deletes: how many there were per day, version and
-- group ('' where a report had none).
CREATE TABLE IF NOT EXISTS daily_counts (
    day date NOT NULL,
    version text NOT NULL,
    signature text NOT NULL,
    reports bigint NOT NULL,
    PRIMARY KEY (day, version, signature)
);
