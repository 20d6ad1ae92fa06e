// placeholder until the in-memory host lands
