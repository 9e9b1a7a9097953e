namespace qel { void board_anchor() {} }
