# Functions as GCC writes them under the kernel's flags, with its figures after: a frame, calls and
# tail calls, a cold part, a loop, a realigned frame, the flags read, a call through a table, the
# stack protector's canary checked.
	.text
	.globl	kzA
	.type	kzA, @function
kzA:
	push	%rbx
	sub	$64, %rsp
	mov	%rdi, 8(%rsp)
	test	%edi, %edi
	jne	kzA.cold
1:	dec	%ecx
	jnz	1b
	call	kzB
	add	$64, %rsp
	pop	%rbx
	jmp	kzC
	.size	kzA, .-kzA
	.globl	kzB
	.type	kzB, @function
kzB:
	push	%rbx
	mov	%gs:0x28, %rbx
	pushfq
	pop	%rax
	call	nKZKAL100_free
	sub	%gs:0x28, %rbx
	jne	2f
	pop	%rbx
	ret
	int3
2:	call	__stack_chk_fail
	.size	kzB, .-kzB
	.globl	kzC
	.type	kzC, @function
kzC:
	lea	8(%rsp), %r10
	and	$-64, %rsp
	push	-8(%r10)
	push	%rbp
	mov	%rsp, %rbp
	push	%r10
	sub	$88, %rsp
	mov	(%r10), %rax
	call	*kzTable(,%rax,8)
	lea	-8(%rbp), %rsp
	pop	%r10
	pop	%rbp
	lea	-8(%r10), %rsp
	ret
	.size	kzC, .-kzC
	.section	.text.unlikely,"ax",@progbits
	.type	kzA.cold, @function
kzA.cold:
	call	nKZKAL100_free
	add	$64, %rsp
	pop	%rbx
	ret
	.size	kzA.cold, .-kzA.cold
	.section	.rodata
kzTable:
	.quad	kzA, kzB, kzC
