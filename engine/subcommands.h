// subcommands.h - the one list of `quelm` subcommands.
//
// Each row gives the name, the signature (result letter, ":", one letter per
// argument), the handler and the flags.  The list makes the declarations of
// the handlers (handlers.h), the command table and the safe table
// (dispatch.cpp), and the build-time check of every signature; nothing else
// names the subcommands.  Rows are in table order: `open` and `save`, then
// the rest alphabetically; Tcl's lookup message lists the names so.
//
// Every row has a handler, defined in the file of its concern as an
// ordinary function: a misspelled, missing or mistyped definition fails to
// link, a second one fails to link as a duplicate.
#pragma once

// Flags of a subcommand.
enum SubcommandFlags : unsigned {
    // Computes its result from its words alone: it writes no file or
    // channel, sets no variable, changes no view and runs no script.  Only
    // such subcommands run as view definitions, where the words may come
    // from data rather than from the program.
    kPure = 1,
    // Reaches the file system by name: left out of the table that safe
    // interpreters get.
    kUnsafe = 2,
};

// X-macro: QUELM_SUBCOMMANDS(CMD) expands each row as
// CMD(name, signature, handler, flags).
#define QUELM_SUBCOMMANDS(CMD) \
    CMD(open, "V:S", OpenCmd_S, kPure | kUnsafe) \
    CMD(save, "I:VS", SaveCmd_VS, kUnsafe) \
    CMD(append, "V:VV", AppendCmd_VV, 0) \
    CMD(bitruns, "C:i", BitRunsCmd_i, kPure) \
    CMD(blocked, "V:V", BlockedCmd_V, kPure) \
    CMD(clone, "V:V", CloneCmd_V, kPure) \
    CMD(coerce, "C:OS", CoerceCmd_OS, kPure) \
    CMD(colconv, "C:C", ColConvCmd_C, kPure) \
    CMD(colmap, "V:Vn", ColMapCmd_Vn, kPure) \
    CMD(colomit, "V:Vn", ColOmitCmd_Vn, kPure) \
    CMD(compare, "I:VV", CompareCmd_VV, kPure) \
    CMD(compat, "I:VV", CompatCmd_VV, kPure) \
    CMD(concat, "V:VV", ConcatCmd_VV, kPure) \
    CMD(counts, "C:VN", CountsCmd_VN, kPure) \
    CMD(countscol, "C:C", CountsColCmd_C, kPure) \
    CMD(countview, "V:I", CountViewCmd_I, kPure) \
    CMD(data, "V:VX", DataCmd_VX, kPure) \
    CMD(debug, "I:I", DebugCmd_I, 0) \
    CMD(def, "V:OO", DefCmd_OO, kPure) \
    CMD(delete, "V:VII", DeleteCmd_VII, 0) \
    CMD(deps, "O:O", DepsCmd_O, kPure) \
    CMD(emit, "O:V", EmitCmd_V, kPure) \
    CMD(emitmods, "O:V", EmitModsCmd_V, kPure) \
    CMD(except, "V:VV", ExceptCmd_VV, kPure) \
    CMD(exceptmap, "C:VV", ExceptMapCmd_VV, kPure) \
    CMD(first, "V:VI", FirstCmd_VI, kPure) \
    CMD(get, "U:VX", GetCmd_VX, kPure) \
    CMD(getcol, "C:VN", GetColCmd_VN, kPure) \
    CMD(getinfo, "C:VVI", GetInfoCmd_VVI, kPure) \
    CMD(group, "V:VnS", GroupCmd_VnS, kPure) \
    CMD(grouped, "V:ViiS", GroupedCmd_ViiS, kPure) \
    CMD(hashcol, "C:SO", HashColCmd_SO, kPure) \
    CMD(hashfind, "I:VIViii", HashFindCmd_VIViii, kPure) \
    CMD(hashview, "C:V", HashViewCmd_V, kPure) \
    CMD(ijoin, "V:VV", IjoinCmd_VV, kPure) \
    CMD(insert, "V:VIV", InsertCmd_VIV, 0) \
    CMD(intersect, "V:VV", IntersectCmd_VV, kPure) \
    CMD(iota, "C:I", IotaCmd_I, kPure) \
    CMD(isectmap, "C:VV", IsectMapCmd_VV, kPure) \
    CMD(join, "V:VVS", JoinCmd_VVS, kPure) \
    CMD(last, "V:VI", LastCmd_VI, kPure) \
    CMD(load, "V:O", LoadCmd_O, kPure) \
    CMD(loadmods, "V:OV", LoadModsCmd_OV, 0) \
    CMD(loop, "O:X", LoopCmd_X, 0) \
    CMD(max, "O:VN", MaxCmd_VN, kPure) \
    CMD(mdef, "V:O", MdefCmd_O, kPure) \
    CMD(mdesc, "V:S", MdescCmd_S, kPure) \
    CMD(meta, "V:V", MetaCmd_V, kPure) \
    CMD(min, "O:VN", MinCmd_VN, kPure) \
    CMD(mutinfo, "O:V", MutInfoCmd_V, kPure) \
    CMD(namecol, "V:V", NameColCmd_V, kPure) \
    CMD(names, "C:V", NamesCmd_V, kPure) \
    CMD(omitmap, "C:iI", OmitMapCmd_iI, kPure) \
    CMD(onecol, "V:VN", OneColCmd_VN, kPure) \
    CMD(pair, "V:VV", PairCmd_VV, kPure) \
    CMD(product, "V:VV", ProductCmd_VV, kPure) \
    CMD(ref, "O:OX", RefCmd_OX, 0) \
    CMD(refs, "I:O", RefsCmd_O, kPure) \
    CMD(remap, "V:Vi", RemapCmd_Vi, kPure) \
    CMD(remapsub, "V:ViII", RemapSubCmd_ViII, kPure) \
    CMD(rename, "V:VO", RenameCmd_VO, kPure) \
    CMD(repeat, "V:VI", RepeatCmd_VI, kPure) \
    CMD(replace, "V:VIIV", ReplaceCmd_VIIV, 0) \
    CMD(resizecol, "C:iII", ResizeColCmd_iII, kPure) \
    CMD(reverse, "V:V", ReverseCmd_V, kPure) \
    CMD(rowcmp, "I:VIVI", RowCmpCmd_VIVI, kPure) \
    CMD(roweq, "I:VIVI", RowEqCmd_VIVI, kPure) \
    CMD(rowhash, "I:VI", RowHashCmd_VI, kPure) \
    CMD(set, "V:MIX", SetCmd_MIX, 0) \
    CMD(size, "I:V", SizeCmd_V, kPure) \
    CMD(slice, "V:VIII", SliceCmd_VIII, kPure) \
    CMD(sort, "V:V", SortCmd_V, kPure) \
    CMD(sortmap, "C:V", SortMapCmd_V, kPure) \
    CMD(spread, "V:VI", SpreadCmd_VI, kPure) \
    CMD(step, "V:VIIII", StepCmd_VIIII, kPure) \
    CMD(strlookup, "I:Ss", StrLookupCmd_Ss, kPure) \
    CMD(structdesc, "S:V", StructDescCmd_V, kPure) \
    CMD(structure, "S:V", StructureCmd_V, kPure) \
    CMD(sum, "O:VN", SumCmd_VN, kPure) \
    CMD(tag, "V:VS", TagCmd_VS, kPure) \
    CMD(take, "V:VI", TakeCmd_VI, kPure) \
    CMD(to, "O:OO", ToCmd_OO, 0) \
    CMD(type, "O:O", TypeCmd_O, kPure) \
    CMD(types, "C:V", TypesCmd_V, kPure) \
    CMD(ungroup, "V:VN", UngroupCmd_VN, kPure) \
    CMD(union, "V:VV", UnionCmd_VV, kPure) \
    CMD(unionmap, "C:VV", UnionMapCmd_VV, kPure) \
    CMD(unique, "V:V", UniqueCmd_V, kPure) \
    CMD(uniquemap, "C:V", UniqueMapCmd_V, kPure) \
    CMD(view, "O:X", ViewCmd_X, 0) \
    CMD(viewascol, "C:V", ViewAsColCmd_V, kPure) \
    CMD(viewconv, "V:V", ViewConvCmd_V, kPure) \
    CMD(width, "I:V", WidthCmd_V, kPure) \
    CMD(write, "I:VO", WriteCmd_VO, 0)
