--
-- PostgreSQL database dump
--



SET statement_timeout = 0;
SET lock_timeout = 0;
SET idle_in_transaction_session_timeout = 0;
SET client_encoding = 'UTF8';
SET standard_conforming_strings = on;
SELECT pg_catalog.set_config('search_path', '', false);
SET check_function_bodies = false;
SET xmloption = content;
SET client_min_messages = warning;
SET row_security = off;

SET default_tablespace = '';

SET default_table_access_method = heap;

--
-- Name: downloads; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.downloads (
    id bigint NOT NULL,
    uid uuid NOT NULL,
    computer text NOT NULL,
    os_user text NOT NULL,
    archived_at timestamp with time zone DEFAULT now() NOT NULL,
    started_ms bigint NOT NULL,
    ended_ms bigint NOT NULL,
    utc_offset_s integer NOT NULL,
    date_typed text NOT NULL,
    port text NOT NULL,
    ident_answer bytea NOT NULL,
    model bytea NOT NULL,
    serial bytea NOT NULL,
    software bytea NOT NULL,
    hardware bytea NOT NULL,
    total_answer bytea NOT NULL,
    announced integer NOT NULL,
    received integer NOT NULL,
    outcome integer NOT NULL,
    raw_stream bytea NOT NULL
);


--
-- Name: downloads_id_seq; Type: SEQUENCE; Schema: public; Owner: -
--

ALTER TABLE public.downloads ALTER COLUMN id ADD GENERATED ALWAYS AS IDENTITY (
    SEQUENCE NAME public.downloads_id_seq
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1
);


--
-- Name: records; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.records (
    download_id bigint NOT NULL,
    seq integer NOT NULL,
    raw bytea NOT NULL,
    number bytea NOT NULL,
    kind bytea NOT NULL,
    value_text bytea NOT NULL,
    "time" bytea NOT NULL,
    date bytea NOT NULL,
    mode_text bytea NOT NULL,
    hundredths integer
);


--
-- Name: reports; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.reports (
    id bigint NOT NULL,
    uid uuid NOT NULL,
    download_id bigint NOT NULL,
    computer text NOT NULL,
    path text NOT NULL,
    written_ms bigint NOT NULL,
    size bigint NOT NULL,
    sha256 bytea NOT NULL,
    bytes bytea NOT NULL
);


--
-- Name: reports_id_seq; Type: SEQUENCE; Schema: public; Owner: -
--

ALTER TABLE public.reports ALTER COLUMN id ADD GENERATED ALWAYS AS IDENTITY (
    SEQUENCE NAME public.reports_id_seq
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1
);


--
-- Name: stream_faults; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.stream_faults (
    download_id bigint NOT NULL,
    seq integer NOT NULL,
    stream_offset bigint NOT NULL,
    bytes bytea NOT NULL,
    line_errors integer DEFAULT 0 NOT NULL,
    note text DEFAULT ''::text NOT NULL
);


--
-- Name: zora_schema; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.zora_schema (
    version integer NOT NULL,
    applied_at timestamp with time zone DEFAULT now() NOT NULL
);


--
-- Data for Name: downloads; Type: TABLE DATA; Schema: public; Owner: -
--

INSERT INTO public.downloads OVERRIDING SYSTEM VALUE VALUES (1, '1a7ecfb6-2c97-4e39-841b-cdfb91a5cb36', 'PC-ANTIGO', 'joão', '2026-12-13 10:02:32.492168+00', 1930305907000, 1930305997000, -10800, '03/03/2031', '/dev/ttyUSB0', '\x53494d554c414420534e3a30303030313756312e30302048312e3030a00d0a', '\x53494d554c4144', '\x303030303137', '\x56312e3030', '\x48312e30', '\x30303030350d0a', 5, 5, 1, '\x0d0a3a4e3030303030303030303031204e20303033372030383a31352030352f30332f32360d0a3030303032205220303037342030383a31352030352f30332f32360d0a3030303033203020303131312030383a31352030352f30332f32360d0a3030303034203120303134382030383a31352030352f30332f32360d0a3030303035203220303138352030383a31352030352f30332f32360d0a46494d0d0a');
INSERT INTO public.downloads OVERRIDING SYSTEM VALUE VALUES (2, 'b743c1d5-f067-4bab-9478-2d335193a023', 'PC-ANTIGO', 'maria', '2026-12-13 10:02:32.495408+00', 1930478707000, 1930478797000, -10800, '03/03/2031', '/dev/ttyUSB0', '\x53494d554c414420534e3a30303030313756312e30302048312e30300d0a', '\x53494d554c4144', '\x303030303137', '\x56312e3030', '\x48312e30', '\x30303030330d0a', 4, 3, 2, '\x0d0a3a4e3030303030303030303031204e20303033372030383a31352030352f30332f32360d0a3030303032205220303037342030383a31352030352f30332f32360d0a30303039392031203031ff3030303033203020303131312030383a31352030352f30332f32360d0a46494d0d0a');
INSERT INTO public.downloads OVERRIDING SYSTEM VALUE VALUES (3, '96ee59dd-b0d8-4bad-bac5-5cdbdc558552', 'PC-ANTIGO', 'maria', '2026-12-13 10:02:32.49748+00', 1930565107000, 1930565197000, -10800, '03/03/2031', '/dev/ttyUSB0', '\x53494d554c414420534e3a30303030343256312e30302048312e30300d0a', '\x53494d554c4144', '\x303030303432', '\x56312e3030', '\x48312e30', '\x30303031320d0a', 12, 0, 3, '\x');


--
-- Data for Name: records; Type: TABLE DATA; Schema: public; Owner: -
--

INSERT INTO public.records VALUES (1, 1, '\x3030303031204e20303033372030383a31352030352f30332f32360d0a', '\x3030303031', '\x4e', '\x302c303337', '\x30383a3135', '\x30352f30332f3236', '\x4e4547415449564f', 3);
INSERT INTO public.records VALUES (1, 2, '\x3030303032205220303037342030383a31352030352f30332f32360d0a', '\x3030303032', '\x52', '\x302c303734', '\x30383a3135', '\x30352f30332f3236', '\x524543555341', 7);
INSERT INTO public.records VALUES (1, 3, '\x3030303033203020303131312030383a31352030352f30332f32360d0a', '\x3030303033', '\x30', '\x302c313131', '\x30383a3135', '\x30352f30332f3236', '\x', 11);
INSERT INTO public.records VALUES (1, 4, '\x3030303034203120303134382030383a31352030352f30332f32360d0a', '\x3030303034', '\x31', '\x302c313438', '\x30383a3135', '\x30352f30332f3236', '\x', 14);
INSERT INTO public.records VALUES (1, 5, '\x3030303035203220303138352030383a31352030352f30332f32360d0a', '\x3030303035', '\x32', '\x302c313835', '\x30383a3135', '\x30352f30332f3236', '\x', 18);
INSERT INTO public.records VALUES (2, 1, '\x3030303031204e20303033372030383a31352030352f30332f32360d0a', '\x3030303031', '\x4e', '\x302c303337', '\x30383a3135', '\x30352f30332f3236', '\x4e4547415449564f', 3);
INSERT INTO public.records VALUES (2, 2, '\x3030303032205220303037342030383a31352030352f30332f32360d0a', '\x3030303032', '\x52', '\x302c303734', '\x30383a3135', '\x30352f30332f3236', '\x524543555341', 7);
INSERT INTO public.records VALUES (2, 3, '\x3030303033203020303131312030383a31352030352f30332f32360d0a', '\x3030303033', '\x30', '\x302c313131', '\x30383a3135', '\x30352f30332f3236', '\x', 11);


--
-- Data for Name: reports; Type: TABLE DATA; Schema: public; Owner: -
--

INSERT INTO public.reports OVERRIDING SYSTEM VALUE VALUES (1, '5adcab82-2fb0-4353-b2cc-04ab761c296b', 1, 'vm', 'C:\relatórios\r1-0.txt', 1930306027000, 14, '\x4900eab5c2f5080e67c61cef7cb2967fd9400ec1e73055940286c375ab017cab', '\x72656ce174f372696f2031300d0a');
INSERT INTO public.reports OVERRIDING SYSTEM VALUE VALUES (2, 'd53bb547-96a5-410e-9398-e3bf52978783', 1, 'vm', 'C:\relatórios\r1-1.txt', 1930306028000, 14, '\x3daed964bba768602d401f1980b5aeb949b4b669d88e0a50c9aeb5878ed0d1bc', '\x72656ce174f372696f2031310d0a');
INSERT INTO public.reports OVERRIDING SYSTEM VALUE VALUES (3, '4897d708-d8cb-45bf-ae66-c15998d2e0a3', 2, 'vm', 'C:\relatórios\r2-0.txt', 1930478827000, 14, '\x8ef2bf86aedc41ffa238b681c21a6f1c652952379e972ae795c776d73802fcc8', '\x72656ce174f372696f2032300d0a');


--
-- Data for Name: stream_faults; Type: TABLE DATA; Schema: public; Owner: -
--

INSERT INTO public.stream_faults VALUES (2, 1, 68, '\x30303039392031203031ff', 0, 'depois de 2 testes');


--
-- Data for Name: zora_schema; Type: TABLE DATA; Schema: public; Owner: -
--

INSERT INTO public.zora_schema VALUES (1, '2026-12-13 10:02:32.481301+00');


--
-- Name: downloads_id_seq; Type: SEQUENCE SET; Schema: public; Owner: -
--

SELECT pg_catalog.setval('public.downloads_id_seq', 3, true);


--
-- Name: reports_id_seq; Type: SEQUENCE SET; Schema: public; Owner: -
--

SELECT pg_catalog.setval('public.reports_id_seq', 3, true);


--
-- Name: downloads downloads_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.downloads
    ADD CONSTRAINT downloads_pkey PRIMARY KEY (id);


--
-- Name: downloads downloads_uid_key; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.downloads
    ADD CONSTRAINT downloads_uid_key UNIQUE (uid);


--
-- Name: records records_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.records
    ADD CONSTRAINT records_pkey PRIMARY KEY (download_id, seq);


--
-- Name: reports reports_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.reports
    ADD CONSTRAINT reports_pkey PRIMARY KEY (id);


--
-- Name: reports reports_uid_key; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.reports
    ADD CONSTRAINT reports_uid_key UNIQUE (uid);


--
-- Name: stream_faults stream_faults_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.stream_faults
    ADD CONSTRAINT stream_faults_pkey PRIMARY KEY (download_id, seq);


--
-- Name: downloads_computer; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX downloads_computer ON public.downloads USING btree (computer);


--
-- Name: downloads_serial; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX downloads_serial ON public.downloads USING btree (serial);


--
-- Name: downloads_started; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX downloads_started ON public.downloads USING btree (started_ms);


--
-- Name: reports_download; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX reports_download ON public.reports USING btree (download_id, id);


--
-- Name: reports_sha256; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX reports_sha256 ON public.reports USING btree (sha256);


--
-- Name: records records_download_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.records
    ADD CONSTRAINT records_download_id_fkey FOREIGN KEY (download_id) REFERENCES public.downloads(id);


--
-- Name: reports reports_download_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.reports
    ADD CONSTRAINT reports_download_id_fkey FOREIGN KEY (download_id) REFERENCES public.downloads(id);


--
-- Name: stream_faults stream_faults_download_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.stream_faults
    ADD CONSTRAINT stream_faults_download_id_fkey FOREIGN KEY (download_id) REFERENCES public.downloads(id);


--
-- PostgreSQL database dump complete
--


