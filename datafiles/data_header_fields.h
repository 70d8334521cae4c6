/*
 * The fields of the data header record, in file order: X(kind, name, offset, size).
 *
 * kind: I16 / I32 signed integers and F32 IEEE singles, big-endian in the file;
 *       LE32 a signed 32-bit integer stored little-endian (hdr_798 alone);
 *       TEXT a NUL-terminated text of size - 1 characters at most;
 *       BYTES carried as stored, never interpreted.
 * offset: the byte offset in the binary header (the record starts at offset 76).
 *
 * Fields from offset 838 on exist only in the long header; see dat_write_file.
 * Expanded by data_set.h into struct data_header and by the binary writer into
 * its byte-order table, so the two can never disagree.
 */
#ifndef VEXA_DATAFILES_DATA_HEADER_FIELDS_H
#define VEXA_DATAFILES_DATA_HEADER_FIELDS_H

/* Each entry's offset is the previous entry's offset plus its size, so the entries tile the record
   with no gap. The first starts at 76, and the last, hdr_1454 with 2642 bytes, ends at 4096.
   data_set.cpp checks this with a static_assert on every offsetof and on sizeof, so resizing,
   adding or removing an entry means shifting every offset after it, or the build stops. I16
   entries take 2 bytes and I32, F32 and LE32 entries take 4; only TEXT and BYTES sizes vary. */
#define DATA_HEADER_FIELDS(X) \
    X(I32, hdr_076, 76, 4) \
    X(TEXT, hdr_080, 80, 82) \
    X(I16, hdr_162, 162, 2) \
    X(F32, hdr_164, 164, 4) \
    X(F32, hdr_168, 168, 4) \
    X(F32, hdr_172, 172, 4) \
    X(F32, hdr_176, 176, 4) \
    X(F32, hdr_180, 180, 4) \
    X(F32, hdr_184, 184, 4) \
    X(I16, hdr_188, 188, 2) \
    X(I16, hdr_190, 190, 2) \
    X(I16, hdr_192, 192, 2) \
    X(I16, hdr_194, 194, 2) \
    X(I16, hdr_196, 196, 2) \
    X(F32, hdr_198, 198, 4) \
    X(I16, hdr_202, 202, 2) \
    X(F32, hdr_204, 204, 4) \
    X(BYTES, hdr_208, 208, 2) \
    X(I32, hdr_210, 210, 4) \
    X(I32, hdr_214, 214, 4) \
    X(I16, phase_res, 218, 2) \
    X(I32, hdr_220, 220, 4) \
    X(I16, hdr_224, 224, 2) \
    X(F32, hdr_226, 226, 4) \
    X(I16, hdr_230, 230, 2) \
    X(I16, hdr_232, 232, 2) \
    X(I16, hdr_234, 234, 2) \
    X(I16, hdr_236, 236, 2) \
    X(I16, hdr_238, 238, 2) \
    X(I16, hdr_240, 240, 2) \
    X(I16, hdr_242, 242, 2) \
    X(I16, hdr_244, 244, 2) \
    X(TEXT, hdr_246, 246, 12) \
    X(TEXT, hdr_258, 258, 40) \
    X(I16, hdr_298, 298, 2) \
    X(I16, hdr_300, 300, 2) \
    X(I16, hdr_302, 302, 2) \
    X(BYTES, hdr_304, 304, 16) \
    X(TEXT, hdr_320, 320, 40) \
    X(F32, hdr_360, 360, 4) \
    X(I16, hdr_364, 364, 2) \
    X(I16, hdr_366, 366, 2) \
    X(I32, hdr_368, 368, 4) \
    X(I16, hdr_372, 372, 2) \
    X(I16, hdr_374, 374, 2) \
    X(I32, hdr_376, 376, 4) \
    X(I32, hdr_380, 380, 4) \
    X(I16, hdr_384, 384, 2) \
    X(I32, hdr_386, 386, 4) \
    X(I32, hdr_390, 390, 4) \
    X(I32, hdr_394, 394, 4) \
    X(BYTES, hdr_398, 398, 8) \
    X(I16, hdr_406, 406, 2) \
    X(BYTES, hdr_408, 408, 20) \
    X(I16, hdr_428, 428, 2) \
    X(I32, hdr_430, 430, 4) \
    X(I32, hdr_434, 434, 4) \
    X(I32, hdr_438, 438, 4) \
    X(I32, hdr_442, 442, 4) \
    X(I32, hdr_446, 446, 4) \
    X(I32, hdr_450, 450, 4) \
    X(I32, hdr_454, 454, 4) \
    X(I32, hdr_458, 458, 4) \
    X(I32, hdr_462, 462, 4) \
    X(I32, hdr_466, 466, 4) \
    X(I32, hdr_470, 470, 4) \
    X(I32, hdr_474, 474, 4) \
    X(I32, hdr_478, 478, 4) \
    X(I32, hdr_482, 482, 4) \
    X(I32, hdr_486, 486, 4) \
    X(I32, hdr_490, 490, 4) \
    X(I32, hdr_494, 494, 4) \
    X(F32, hdr_498, 498, 4) \
    X(BYTES, hdr_502, 502, 32) \
    X(TEXT, hdr_534, 534, 28) \
    X(BYTES, hdr_562, 562, 172) \
    X(I16, hdr_734, 734, 2) \
    X(BYTES, hdr_736, 736, 62) \
    X(LE32, hdr_798, 798, 4) \
    X(BYTES, hdr_802, 802, 14) \
    X(I16, hdr_816, 816, 2) \
    X(BYTES, hdr_818, 818, 20) \
    X(I16, hdr_838, 838, 2) \
    X(I16, hdr_840, 840, 2) \
    X(I32, hdr_842, 842, 4) \
    X(I32, hdr_846, 846, 4) \
    X(I32, hdr_850, 850, 4) \
    X(I32, hdr_854, 854, 4) \
    X(I32, hdr_858, 858, 4) \
    X(I32, hdr_862, 862, 4) \
    X(I32, hdr_866, 866, 4) \
    X(BYTES, hdr_870, 870, 30) \
    X(I16, hdr_900, 900, 2) \
    X(I16, hdr_902, 902, 2) \
    X(BYTES, hdr_904, 904, 30) \
    X(I32, hdr_934, 934, 4) \
    X(BYTES, hdr_938, 938, 60) \
    X(I32, hdr_998, 998, 4) \
    X(I32, hdr_1002, 1002, 4) \
    X(I32, hdr_1006, 1006, 4) \
    X(I32, hdr_1010, 1010, 4) \
    X(I32, hdr_1014, 1014, 4) \
    X(I32, hdr_1018, 1018, 4) \
    X(I32, hdr_1022, 1022, 4) \
    X(I32, hdr_1026, 1026, 4) \
    X(I32, hdr_1030, 1030, 4) \
    X(I32, hdr_1034, 1034, 4) \
    X(BYTES, hdr_1038, 1038, 88) \
    X(I32, hdr_1126, 1126, 4) \
    X(I32, hdr_1130, 1130, 4) \
    X(I32, hdr_1134, 1134, 4) \
    X(I32, hdr_1138, 1138, 4) \
    X(I32, hdr_1142, 1142, 4) \
    X(I32, hdr_1146, 1146, 4) \
    X(I32, hdr_1150, 1150, 4) \
    X(I32, hdr_1154, 1154, 4) \
    X(I32, hdr_1158, 1158, 4) \
    X(I32, hdr_1162, 1162, 4) \
    X(I32, hdr_1166, 1166, 4) \
    X(I32, hdr_1170, 1170, 4) \
    X(I32, hdr_1174, 1174, 4) \
    X(I32, hdr_1178, 1178, 4) \
    X(I32, hdr_1182, 1182, 4) \
    X(I32, hdr_1186, 1186, 4) \
    X(I32, hdr_1190, 1190, 4) \
    X(I32, hdr_1194, 1194, 4) \
    X(I32, hdr_1198, 1198, 4) \
    X(I32, hdr_1202, 1202, 4) \
    X(I32, hdr_1206, 1206, 4) \
    X(I32, hdr_1210, 1210, 4) \
    X(I32, hdr_1214, 1214, 4) \
    X(BYTES, hdr_1218, 1218, 32) \
    X(I32, hdr_1250, 1250, 4) \
    X(I32, hdr_1254, 1254, 4) \
    X(I32, hdr_1258, 1258, 4) \
    X(BYTES, hdr_1262, 1262, 2) \
    X(I16, hdr_1264, 1264, 2) \
    X(I32, hdr_1266, 1266, 4) \
    X(I32, hdr_1270, 1270, 4) \
    X(I32, hdr_1274, 1274, 4) \
    X(I32, hdr_1278, 1278, 4) \
    X(I32, hdr_1282, 1282, 4) \
    X(I32, hdr_1286, 1286, 4) \
    X(I32, hdr_1290, 1290, 4) \
    X(I32, hdr_1294, 1294, 4) \
    X(I32, hdr_1298, 1298, 4) \
    X(I32, hdr_1302, 1302, 4) \
    X(I32, hdr_1306, 1306, 4) \
    X(I32, hdr_1310, 1310, 4) \
    X(I32, hdr_1314, 1314, 4) \
    X(I32, hdr_1318, 1318, 4) \
    X(BYTES, hdr_1322, 1322, 2) \
    X(I16, hdr_1324, 1324, 2) \
    X(I32, hdr_1326, 1326, 4) \
    X(I32, hdr_1330, 1330, 4) \
    X(I32, hdr_1334, 1334, 4) \
    X(I32, hdr_1338, 1338, 4) \
    X(I32, hdr_1342, 1342, 4) \
    X(I32, hdr_1346, 1346, 4) \
    X(I32, hdr_1350, 1350, 4) \
    X(I32, hdr_1354, 1354, 4) \
    X(I32, hdr_1358, 1358, 4) \
    X(I32, hdr_1362, 1362, 4) \
    X(I32, hdr_1366, 1366, 4) \
    X(I32, hdr_1370, 1370, 4) \
    X(I32, hdr_1374, 1374, 4) \
    X(I32, hdr_1378, 1378, 4) \
    X(BYTES, hdr_1382, 1382, 2) \
    X(I16, hdr_1384, 1384, 2) \
    X(I32, hdr_1386, 1386, 4) \
    X(I32, hdr_1390, 1390, 4) \
    X(I32, hdr_1394, 1394, 4) \
    X(I32, hdr_1398, 1398, 4) \
    X(I32, hdr_1402, 1402, 4) \
    X(I32, hdr_1406, 1406, 4) \
    X(I32, hdr_1410, 1410, 4) \
    X(I32, hdr_1414, 1414, 4) \
    X(I32, hdr_1418, 1418, 4) \
    X(I32, hdr_1422, 1422, 4) \
    X(I32, hdr_1426, 1426, 4) \
    X(I32, hdr_1430, 1430, 4) \
    X(I32, hdr_1434, 1434, 4) \
    X(I32, hdr_1438, 1438, 4) \
    X(BYTES, hdr_1442, 1442, 4) \
    X(I32, hdr_1446, 1446, 4) \
    X(I32, hdr_1450, 1450, 4) \
    X(BYTES, hdr_1454, 1454, 2642)

#endif
